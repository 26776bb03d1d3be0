// Start-up: what the run takes over before its first statement, and the
// screen it writes on. A terminal that takes no sequences, one that does
// not say where its cursor is, and one that is not ours (we run in the
// background) get plain lines.
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/printer.h"
#include "console/terminal_answers.h"
#include "console/vt_screen.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/run_time_error.h"

using namespace console_internal;

namespace {

alignas(VtScreen) unsigned char vtStorage[sizeof(VtScreen)];
alignas(PlainScreen) unsigned char plainStorage[sizeof(PlainScreen)];

void resetConsole() {
    console.destination = Destination::standardOutput;
    console.inputIsConsole = false;
    console.outputColumn = 1;
    console.lastError = 0;
    console.trapsTakenOver = console.monitorInstalled = console.ending = false;
    console.outputIsConsole.store(false);
    console.terminalAtAnEnd.store(true);  // until start-up knows
    console.replyFd.store(-1);
    standardOutput.reset(kStandardOutput);
    screen.reset();
    terminal_answers::reset();
    keyboard::reset();
    printer().reset();
    ServiceEntry::reset();
    resetEnding();
}

// A terminal that takes sequences, by its name; without one we send none.
bool understandsSequences() {
    const char* term = operatingSystem().environmentValue("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Width and rows from the terminal, and where its cursor stands: only a
// terminal that takes sequences, says its size and is ours (we are in its
// foreground, and no other run holds it) is asked. Returns false when the
// terminal cannot be set up to answer.
bool setUpScreen(bool inputIsConsole, bool outputOwned) {
    auto* plain = new (plainStorage) PlainScreen(standardOutput);
    TerminalSize size = operatingSystem().terminalSize(kStandardOutput);
    // A size of nothing (a serial line, some terminal emulations) is no
    // geometry to place anything by: plain lines, the default width.
    const bool sized = size.columns > 0 && size.rows > 0;
    if (!sized) size = {kDefaultWidth, kDefaultRows};
    if (ScreenBackEnd* native = operatingSystem().consoleScreen()) {
        ScreenBackEnd* lines = operatingSystem().consoleLines();
        screen.start(*native, lines != nullptr ? *lines : *plain, size.columns, size.rows);
        return true;
    }
    int reply = -1;
    if (outputOwned && sized && understandsSequences()) {
        reply = inputIsConsole ? kStandardInput : operatingSystem().canRead(kStandardOutput) ? kStandardOutput : -1;
    }
    if (reply == kStandardInput) {
        if (!keyboard::startReadingKeys()) return false;
    }
    // Where keys cannot go back, no key typed ahead may be read, and the
    // answers would come behind them: the terminal is asked only when no
    // key waits.
    if (reply >= 0 && !(reply == kStandardInput ? keyboard::keysGoBack() : operatingSystem().canGiveBackKeys(reply))) {
        if (operatingSystem().keysWaiting(reply)) reply = -1;
        terminal_answers::readByteByByte();
    }
    if (reply == kStandardOutput) {
        operatingSystem().holdSignals();
        const int code = operatingSystem().takeKeyboard(reply);
        console.replyFd.store(reply);
        operatingSystem().releaseSignals();
        if (code != 0) return false;
    }
    auto* vt = new (vtStorage) VtScreen(standardOutput, reply, keyboard::typed, size);
    screen.start(reply >= 0 ? static_cast<ScreenBackEnd&>(*vt) : *plain, *plain, size.columns, size.rows);
    return true;
}

// On a terminal each byte is a glyph, as on the screen (on a console of the
// platform's own, as it shows the byte); redirected, the bytes go as they are.
void writeNo87Value() {
    const char* value = operatingSystem().environmentValue("NO87");
    if (value == nullptr) return;
    while (*value == ' ') ++value;
    if (*value == '\0') return;
    if (console.outputIsConsole.load()) {
        PlainScreen plain(standardOutput);
        ScreenBackEnd* native = operatingSystem().consoleLines();
        ScreenBackEnd& line = native != nullptr ? *native : plain;
        for (const char* p = value; *p != '\0'; ++p) line.putByte(static_cast<std::uint8_t>(*p));
        line.carriageReturn();
        line.lineFeed();
        if (const int code = line.flush(); code != 0) raiseWriteFailure(code);
        return;
    }
    standardOutput.put(std::string_view(value));
    standardOutput.put(kLineEnd);
    standardOutput.flushOrRaise();
}

}  // namespace

void startUp(OperatingSystem& os) {
    useOperatingSystem(os);
    resetConsole();

    const SystemVersion v = operatingSystem().version();
    if (v.major < 2) leaveProgram(ProcessEnd::withStatus(kFatalStatus));  // too old to say anything on

    console.outputIsConsole.store(operatingSystem().isTerminal(kStandardOutput));
    const bool inputIsTerminal = operatingSystem().isTerminal(kStandardInput);
    console.terminalAtAnEnd.store(inputIsTerminal || console.outputIsConsole.load());
    catchSignals();
    FloatEnvironment::establish();
    writeNo87Value();

    if (v.major == 2 && v.minor < 10) reportAndEnd(error_numbers::kRequiresNewerSystem, nullptr);

    console.trapsTakenOver = true;
    // A terminal is ours when we are in its foreground and no other run on
    // it holds it: then we alone change its modes, ask it and read its keys.
    // Another run holds it for a moment only, unless it sits at its prompt:
    // we wait for our turn as long as a terminal may take to answer, then
    // go on without it. Input from a terminal that is not ours is no
    // console: nothing waits for a key there.
    const bool inputOurs = inputIsTerminal && operatingSystem().inForeground(kStandardInput);
    const bool outputOurs = console.outputIsConsole.load() && operatingSystem().inForeground(kStandardOutput);
    const bool owned = (!inputOurs || operatingSystem().claimTerminal(kStandardInput, kAnswerBoundMs)) &&
                       (!outputOurs || operatingSystem().claimTerminal(kStandardOutput, kAnswerBoundMs));
    const bool inputIsConsole = inputOurs && owned;
    keyboard::useConsole(inputIsConsole);
    if (console.outputIsConsole.load() && !setUpScreen(inputIsConsole, outputOurs && owned)) {
        reportAndEnd(error_numbers::kInitializationError, nullptr);
    }

    if (operatingSystem().dataAreaBytes() <= kStackReserveBytes)
        reportAndEnd(error_numbers::kStartupOutOfMemory, nullptr);

    console.destination = console.outputIsConsole.load() ? Destination::screen : Destination::standardOutput;
    console.inputIsConsole = inputIsConsole;
    setUpStringSpace();
}
