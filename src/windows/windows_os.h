// The operating-system layer on Windows: the console and file calls of
// kernel32. Descriptors 0 and 1 are the standard input and output handles;
// a file that openForAppend opens gets a descriptor of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <windows.h>

#include "os/os.h"
#include "windows/windows_keys.h"

// A failed write's Windows error code, as writeAll returns it. A device
// that is not ready is a timeout on a character device but a disk that is
// not ready elsewhere; the second is told apart by the bit that Windows
// leaves to applications' own codes.
constexpr int kApplicationErrorBit = 1 << 29;
// What a failed write's code means for the report.
WriteFailure windowsWriteFailure(int code);

class WindowsOperatingSystem final : public OperatingSystem {
public:
    // Takes the command tail from the raw command line, after the program's
    // own name (quoted or not), exactly as typed, in the console's OEM code
    // page; a tail longer than 126 bytes is cut there.
    WindowsOperatingSystem();

    SystemVersion version() override;
    std::size_t dataAreaBytes() override;
    const CommandLineArea& commandLineArea() override;
    SystemDate today() override;
    bool isTerminal(int fd) override;
    // A console has no background: the process that has one is its own.
    bool inForeground(int fd) override;
    int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) override;
    WriteFailure kindOfFailure(int code) override;
    // The system's own message for the code.
    std::string_view failureReason(int code) override;
    // In the console's OEM code page, as the command tail: the glyphs on
    // the console are then the characters that the user set.
    const char* environmentValue(std::string_view name) override;

    // The console's own calls (windows_screen.h) where standard output is
    // a console.
    ScreenBackEnd* consoleScreen() override;
    ScreenBackEnd* consoleLines() override;
    TerminalSize terminalSize(int fd) override;
    bool canRead(int fd) override;
    int takeKeyboard(int fd) override;
    void restoreTerminals() override;
    KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) override;
    void discardInput(int fd) override;
    void giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) override;

    long long milliseconds() override;
    void sleepMilliseconds(int ms) override;

    int openForAppend(const char* path, bool mayCreate) override;
    // FASTIKAL_PRINTER read as UTF-16 and opened as such, whatever its
    // length (a long-path prefix included); PRN when it names none.
    int openPrinter() override;
    void closeFile(int fd) override;
    const char* standardPrinterPath() override { return "PRN"; }
    // The exit code of a break, and the README beside the program
    // (platform_help.cpp).
    std::span<const std::string_view> helpLines() override;

    // Ctrl-C and Ctrl-Break (interrupt), the console window closing
    // (hang-up), logging off and shutting down (terminate) come as console
    // control events on a thread of the system's, which only records them:
    // an ending's handler runs on the main thread, at its next call into
    // the layer. The traps come through a vectored exception handler. The
    // other kinds do not exist here: false.
    bool catchSignal(SignalKind kind, SignalHandler handler) override;
    void holdSignals() override;
    void releaseSignals() override;
    void restoreSignals() override;
    bool suspendProcess() override;

protected:
    void exitProcess(int status) override;
    void killProcess(SignalKind kind) override;

private:
    CommandLineArea commandLine_{};
    // The values asked for, each converted once (the run asks for few).
    struct EnvironmentValue {
        char name[24] = {};
        bool found = false;
        char value[1024] = {};
    };
    EnvironmentValue environment_[4];
    char reason_[256] = {};
    // The bytes of the last key press, handed out one at a time, all of
    // them once more for each repeat left.
    struct HeldKey {
        std::uint8_t bytes[kMostKeyBytes] = {};
        std::size_t count = 0;
        std::size_t next = 0;
        int repeatsLeft = 0;
    } keys_;
    // The first half of a surrogate pair, waiting for its second.
    INPUT_RECORD highHalf_ = {};
    bool highHalfRead_ = false;
    // The key presses read, each as the console delivered it, so that the
    // keys that were no request go back as they came rather than as text.
    struct ReadPress {
        INPUT_RECORD records[2] = {};  // a character beyond 16 bits has two
        int recordCount = 0;
        std::uint8_t bytes[kMostKeyBytes] = {};
        std::size_t count = 0;
    };
    static constexpr int kMostReadPresses = 64;
    ReadPress read_[kMostReadPresses];
    int readCount_ = 0;
    void noteRead(const INPUT_RECORD* records, int recordCount, const std::uint8_t* bytes, std::size_t count);
    // For each standard handle on a console: the start of a UTF-8
    // sequence whose rest comes with the next write.
    struct ConsoleText {
        std::uint8_t pending[3];
        std::size_t count = 0;
    };
    ConsoleText consoleText_[3];
    int writeConsoleText(int fd, void* handle, const std::uint8_t* bytes, std::size_t count);
};

// `text` in the code page, at most `room` bytes, the last character cut
// where it does not fit. A character that the code page lacks becomes its
// default character, never a look-alike (a full-width digit is no digit).
std::size_t toCodePage(unsigned codePage, std::wstring_view text, std::uint8_t* out, std::size_t room);
// Bytes in the code page as UTF-16, at most `room` units; 0 when they are
// no text in it.
std::size_t fromCodePage(unsigned codePage, const std::uint8_t* bytes, std::size_t count, wchar_t* out,
                         std::size_t room);

// The command tail of a raw command line: what follows the program's name.
// A name that starts with a quote runs to the next quote; any other runs to
// the first blank or tab.
const wchar_t* commandTailOf(const wchar_t* commandLine);
