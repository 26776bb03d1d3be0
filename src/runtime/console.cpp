// Interim console: redirected output only, a one-line error report.
#include "runtime/console.h"

#include <cstdio>
#include <cstring>

#include "runtime/numbers.h"
#include "runtime/run_time_error.h"

namespace {
int outputColumn = 1;
constexpr int kWidth = 80;

void writeBytes(const std::uint8_t* bytes, std::size_t n) {
    if (operatingSystem().writeAll(kStandardOutput, bytes, n) != 0) operatingSystem().terminate(57);
    outputColumn += static_cast<int>(n);
}

void endLine() {
    static const std::uint8_t crlf[2] = {'\r', '\n'};
    writeBytes(crlf, 2);
    outputColumn = 1;
}
}  // namespace

void startUp(OperatingSystem& os) {
    useOperatingSystem(os);
    FloatEnvironment::establish();
    setUpStringSpace();
    outputColumn = 1;
}

void printText(TextSource text) {
    if (outputColumn > 1 && text.length() > kWidth - outputColumn + 1) endLine();
    writeBytes(text.bytes(), text.length());
    text.consume();
}

void printTextLine(TextSource text) {
    printText(std::move(text));
    endLine();
}

void statementHook() {}

void endProgram() { operatingSystem().terminate(0); }

void raiseRunTimeError(std::uint16_t number) {
    if (number < 0x1000) number = static_cast<std::uint16_t>(number + 0x1000);
    releaseTemporaries();
    char line[64];
    const int n = std::snprintf(line, sizeof line, "\r\nrun-time error %u\r\n", unsigned{number});
    operatingSystem().writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(n));
    operatingSystem().terminate(number >= 0x1000 && number < 0x1100 ? number - 0x1000 : 255);
}
