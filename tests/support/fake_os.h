// An operating-system layer in memory: fixed date, terminal flags and
// environment, recorded output, chosen writes that fail, and an exit that a
// test can catch. When standard output is a terminal, what is written to it
// also drives the VT screen model, whose cursor position and
// device-attributes queries the fake answers; keys, Ctrl-C and a hang-up arrive
// at chosen times of a fake clock, which each key read moves on by 1 ms.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "screen_model.h"

// Thrown where the process would end: with a status, or by a signal (then
// status is 128 + the signal's number, as a shell shows it).
struct FakeExit {
    int status;
    int signal = 0;
};

// The tty settings that the run time changes; all on as the shell left them.
struct FakeTerminalMode {
    bool canonical = true;
    bool echo = true;
    bool flowControl = true;
    bool signals = true;
    bool operator==(const FakeTerminalMode&) const = default;
};

class FakeOperatingSystem : public OperatingSystem {
public:
    FakeOperatingSystem() { setArguments({}); }

    // The command tail as the POSIX layer rebuilds it from arguments.
    void setArguments(const std::vector<std::string>& arguments);
    // The raw command-line area: these bytes, then a carriage return.
    void setTail(const std::string& tail);

    // Standard input and output both the terminal, of this size, with the
    // cursor here; TERM names an xterm unless the test set it.
    void useTerminal(int columns, int rows, int cursorRow, int cursorColumn);

    // Input that arrives at `atMs` on the fake clock.
    void typeKeys(const std::string& keys, long long atMs = 0);
    void typeInterrupt(long long atMs = 0);
    void hangUp(long long atMs = 0);

    // Runs what the process does when the signal arrives now, or, while
    // signals are held, once they are released.
    void deliver(SignalKind kind, ArithmeticFault fault = ArithmeticFault::other, const void* address = nullptr);
    bool isCaught(SignalKind kind) const { return handlers_[static_cast<int>(kind)] != nullptr; }

    SystemVersion version() override { return systemVersion; }
    std::size_t dataAreaBytes() override { return dataArea; }
    const CommandLineArea& commandLineArea() override { return area_; }
    SystemDate today() override {
        if (interruptAtToday) deliver(SignalKind::interrupt);
        return date;
    }
    bool isTerminal(int fd) override {
        if (closed(fd)) return false;
        return fd == kStandardInput ? inputIsTerminal : outputIsTerminal;
    }
    bool inForeground(int fd) override { return isTerminal(fd) && foreground && !claimLost_; }
    int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) override;
    WriteFailure kindOfFailure(int code) override;
    std::string_view failureReason(int code) override;
    const char* environmentValue(std::string_view name) override;
    ScreenBackEnd* consoleScreen() override { return ownConsoleScreen; }
    ScreenBackEnd* consoleLines() override { return ownConsoleLines; }

    TerminalSize terminalSize(int fd) override;
    bool claimTerminal(int fd, int waitMs) override;
    void releaseTerminals() override { claimHeld = false; }
    void reclaimTerminals(int waitMs) override;
    bool sameTerminal() override { return isTerminal(kStandardInput) && isTerminal(kStandardOutput) && oneTerminal; }
    bool canRead(int fd) override { return fd == kStandardOutput && outputIsTerminal && outputReadable; }
    int takeKeyboard(int fd) override;
    void restoreTerminals() override;
    KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) override;
    KeyRead readKeys(int fd, int timeoutMs, std::uint8_t* keys, int capacity, int& count) override;
    void discardInput(int fd) override;
    void giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) override;
    bool canGiveBackKeys(int fd) override { return isTerminal(fd) && !giveBackRefused; }
    bool keysWaiting(int fd) override;

    long long milliseconds() override { return clockMs; }
    void sleepMilliseconds(int ms) override { clockMs += ms; }

    int openForAppend(const char* path, bool mayCreate) override;
    void closeFile(int fd) override;
    const char* standardPrinterPath() override { return kStandardPrinterPath; }
    // kHelpLines: a line of the fake's own, so that a test sees where the
    // layer's lines go.
    std::span<const std::string_view> helpLines() override { return kHelpLines; }

    bool catchSignal(SignalKind kind, SignalHandler handler) override;
    void holdSignals() override { ++holdDepth; }
    void releaseSignals() override;
    void restoreSignals() override;
    // Records how the terminal was left while stopped.
    bool canBeStopped() override { return !orphaned; }
    bool suspendProcess() override;

    SystemVersion systemVersion{5, 0};
    std::size_t dataArea = kDataAreaBytes;
    SystemDate date{2024, 3, 5};
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    std::map<std::string, std::string, std::less<>> environment;
    std::map<int, std::string> written;  // bytes per descriptor
    int failingWrite = 0;                // the 1-based write call that fails, 0 for none
    int failingErrno = 0;
    int writeCalls = 0;
    int interruptAtWrite = 0;       // Ctrl-C arrives right after this write call
    bool interruptAtToday = false;  // ... or as the clock is read for today's date
    // Any signal, likewise (0 for none); a trap comes as an integer divide error.
    int signalAtWrite = 0;
    SignalKind signalAtWriteKind = SignalKind::interrupt;
    std::vector<int> closedDescriptors;  // every write to these fails with EBADF
    std::string failWritesHolding;       // every write that holds these bytes fails with EIO
    // A signal that arrives while the terminal's modes are being put back.
    std::optional<SignalKind> signalAtRestore;
    // Signals held back by the run time: the depth, and how many times a
    // signal had to wait.
    int holdDepth = 0;
    int signalsThatWaited = 0;

    // A console of the platform's own on standard output, which the layer
    // hands to the screen: none (nullptr), as where terminals take
    // sequences, unless a test sets one.
    ScreenBackEnd* ownConsoleScreen = nullptr;
    ScreenBackEnd* ownConsoleLines = nullptr;

    // The terminal.
    // Fed with what the program wrote, before the tty's output processing,
    // so its line feeds take the carriage return that the tty adds.
    ScreenModel screen{80, 25, LineFeeds::withCarriageReturn};
    TerminalSize windowSize{80, 25};
    bool outputReadable = true;                    // descriptor 1 was opened for reading too
    bool answersCursor = true;                     // the terminal answers the position query
    bool answersAttributes = true;                 // ... and the device-attributes query
    long long answerDelayMs = 0;                   // ... this long after them
    std::string attributesReply = "\x1b[?62;22c";  // ... as the terminal words them
    int keyReads = 0;                              // reads that took keys, however many each
    // While the answers are on their way: what other programs write to the
    // terminal, and the size the window takes (0 by 0: it keeps its size).
    std::string othersWriteMeanwhile;
    TerminalSize windowSizeMeanwhile{0, 0};
    bool foreground = true;               // the process is in the terminal's foreground
    bool heldByAnotherRun = false;        // another run has claimed the terminal
    long long anotherRunLetsGoAtMs = -1;  // ... and lets go at this time on the clock (-1: never)
    int claimWaitMs = -1;                 // how long the last claim would wait
    bool claimHeld = false;               // the run holds its claim now
    bool claimHeldWhileStopped = false;   // ... it held it while it was stopped
    bool takenWhileStopped = false;       // another run takes the terminal while we are stopped
    bool orphaned = false;                // the process group is orphaned: no stop can happen
    bool oneTerminal = true;              // input and output terminals are the same one
    int interruptedReads = 0;             // the next key reads come back at once, as a signal would make them
    int stopAtKeyRead = 0;                // Ctrl-Z arrives as this key read (1-based) begins, 0 for none
    int keyReadsBegun = 0;                // ... counted here
    int positionQueries = 0;              // position queries the terminal saw, answered or not
    int modeChanges = 0;                  // takeKeyboard calls that changed the mode
    int modeChangesAfterRestore = 0;      // ... of them after the modes were put back
    FakeTerminalMode terminalMode;
    std::string givenBack;           // keys put back for the shell, behind those left in the input
    bool givenBackWithEcho = false;  // ... while the terminal echoed them
    bool giveBackRefused = false;    // the system does not let keys be given back
    bool restoreRefused = false;     // putting the terminal's modes back fails
    // What has arrived in the terminal's input queue and is still there.
    std::string leftInInput() const;
    int takeKeyboardErrno = 0;
    long long clockMs = 0;

    // The printer.
    static constexpr int kPrinterFd = 4;
    static constexpr const char* kStandardPrinterPath = "/dev/fake-printer";
    std::string printerPath;  // the path opened, empty if none
    bool printerMayCreate = false;
    int openErrno = 0;  // an open that fails with this errno
    bool printerOpen = false;

    // Ctrl-Z: how many stops, and the terminal as the shell found it then.
    int stops = 0;
    FakeTerminalMode modeWhileStopped;
    bool wholeScreenWhileStopped = false;
    bool continuedInBackground = false;  // the shell's `bg`

    // Signals that the process was started with ignored.
    std::vector<SignalKind> ignoredAtStart;

    static constexpr std::string_view kHelpLines[] = {"On the fake layer: a line of --help of its own."};

protected:
    void exitProcess(int status) override { throw FakeExit{status}; }
    void killProcess(SignalKind kind) override;

private:
    struct Input {
        enum Kind { key, interrupt, hangUp } kind;
        std::uint8_t byte;
        long long atMs;
    };
    void arrive(Input input);
    void deliverWaiting();

    bool closed(int fd) const;

    CommandLineArea area_{};
    std::vector<SignalEvent> waiting_;  // delivered while held
    int handlersRunning_ = 0;
    std::deque<Input> input_;
    SignalHandler handlers_[kSignalKinds] = {};
    FakeTerminalMode savedMode_;
    bool modeSaved_ = false;
    bool restored_ = false;
    bool claimLost_ = false;
};

// The signal number a shell would see for the kind.
int signalNumberOf(SignalKind kind);

// Runs the whole program on the fake and gives the exit status.
int runProgramOnFake(FakeOperatingSystem& os);
