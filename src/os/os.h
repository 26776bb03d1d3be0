// The operating-system services that the run time stands on, behind one
// interface: the product links its platform's implementation, tests a fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct SystemVersion {
    int major;
    int minor;
};

struct SystemDate {
    int year;   // four digits
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// Columns and rows of a terminal; 0 and 0 when it does not say.
struct TerminalSize {
    int columns;
    int rows;
};

// What one key read gives back: a key; nothing yet (the time ran out, or a
// signal arrived first); or the end of input (end of file or a hang-up).
enum class KeyRead { key, none, endOfInput };

// The signals that the run time takes over.
enum class SignalKind {
    interrupt,      // Ctrl-C: the keyboard's break request
    arithmetic,     // a divide error or an arithmetic trap
    fileSizeLimit,  // a write beyond the file size limit: the write fails instead
    hangUp,
    terminate,
    quit,
    brokenPipe,
    stop,  // Ctrl-Z
    // Every other signal whose default action ends the process, each real
    // fault among them (an invalid address, an illegal instruction): the
    // platform's own list. endBySignal(otherEnding) ends the process by
    // the last of them that arrived.
    otherEnding,
    continued,  // going on after a stop, whatever stopped the process
};
constexpr int kSignalKinds = 10;

// `sent`: the signal came from another process (kill), not from a trap.
enum class ArithmeticFault { integerDivide, integerOverflow, floatDivide, floatOverflow, floatInvalid, other, sent };

// Why a write failed, in the terms the run time reports; each platform sorts
// its own error codes into these.
enum class WriteFailure {
    diskFull,
    permissionDenied,
    deviceUnavailable,
    deviceFault,
    deviceIo,
    deviceTimeout,  // a character device that is not ready
    outOfPaper,
    diskNotReady,
    diskMedia,    // a medium that is not recognised
    interrupted,  // Ctrl-C ended a write that waited: a break
};

struct SignalEvent {
    SignalKind kind;
    ArithmeticFault fault;  // for `arithmetic`
    const void* address;    // for `arithmetic`: the faulting instruction
};
// Runs at signal time, with every other handled signal blocked: it may only
// touch lock-free atomics and async-signal-safe calls, except for a trap,
// which it may turn into a run-time error; a trap's handler runs with the
// signals blocked that the code which trapped had blocked, no more, so that
// the report and the prompt after it take Ctrl-C as ordinary code does.
using SignalHandler = void (*)(const SignalEvent& event);

// The command line as one tail: the bytes after the program name, ended by a
// carriage return, inside an area of this many bytes (so at most 126 bytes).
constexpr std::size_t kCommandLineAreaBytes = 127;
using CommandLineArea = std::array<std::uint8_t, kCommandLineAreaBytes>;

// What the system grants the program's data area: one 64 KB segment, the
// most that the run time lays out.
constexpr std::size_t kDataAreaBytes = 64 * 1024;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

class ScreenBackEnd;

class OperatingSystem {
public:
    virtual ~OperatingSystem() = default;

    // The version that the run time checks at start-up.
    virtual SystemVersion version() = 0;

    // The bytes that the system grants the program's data area.
    virtual std::size_t dataAreaBytes() = 0;

    // The command tail area: the tail's bytes, then a carriage return.
    virtual const CommandLineArea& commandLineArea() = 0;

    // Today's local date.
    virtual SystemDate today() = 0;

    // Whether the descriptor (0 or 1) is a terminal.
    virtual bool isTerminal(int fd) = 0;
    // Whether the process is in the foreground of the terminal on the
    // descriptor, that terminal being its controlling terminal: only then
    // may it change the terminal's modes or read from it.
    virtual bool inForeground(int fd) = 0;

    // Writes all `count` bytes to the descriptor, waiting for room where the
    // descriptor is non-blocking. Returns 0 when every byte was written,
    // otherwise the platform's code that says why not (a short write that
    // makes no further progress counts as a full disk). A write that waits
    // gives up (a code of kind `interrupted`) once Ctrl-C has come, while it
    // waited or at any moment before; after a Ctrl-C each write waits for
    // room at most about a second.
    virtual int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) = 0;
    // What a code from writeAll or openForAppend means for the report, and
    // the system's own words for it.
    virtual WriteFailure kindOfFailure(int code) = 0;
    virtual std::string_view failureReason(int code) = 0;

    // The value of the environment entry whose name is `name` exactly, or
    // nullptr when there is none.
    virtual const char* environmentValue(std::string_view name) = 0;

    // The platform's own console on standard output, driven by calls
    // rather than by sequences, as the screen's back end; nullptr where
    // standard output is no such console (a terminal that takes sequences,
    // or no terminal). Asked once, when the screen is set up.
    virtual ScreenBackEnd* consoleScreen() { return nullptr; }
    // Plain lines on that console from where its cursor stands: for what
    // is written before the screen is set up, and for a run that finds the
    // console held by another; nullptr where consoleScreen gives nullptr.
    virtual ScreenBackEnd* consoleLines() { return nullptr; }

    // The size of the terminal on the descriptor.
    virtual TerminalSize terminalSize(int fd) = 0;
    // Claims the terminal on the descriptor for this run until the process
    // ends: while one run holds a terminal, no other run changes its modes,
    // asks it anything or reads its keys. The claim is on the device itself,
    // however the descriptor reaches it (/dev/tty too). Waits at most
    // `waitMs` for another run that holds it; false when that run still
    // holds it then, or when no wait for its input could be made (no
    // descriptor left, or the wait itself fails). A platform on which one
    // console belongs to one run needs no claim.
    virtual bool claimTerminal(int fd, int /*waitMs*/) { return isTerminal(fd); }
    // Stopped, the run lets go of its claims; continued, it takes them back,
    // waiting at most `waitMs` for a run that took one meanwhile. A terminal
    // not taken back is no longer ours: inForeground says false for it from
    // then on. Async-signal-safe.
    virtual void releaseTerminals() {}
    virtual void reclaimTerminals(int /*waitMs*/) {}
    // Whether descriptors 0 and 1 are one and the same terminal.
    virtual bool sameTerminal() { return isTerminal(kStandardInput) && isTerminal(kStandardOutput); }
    // Whether the terminal on the descriptor was opened for reading too.
    virtual bool canRead(int fd) = 0;
    // Saves the terminal's settings (the first time for this descriptor) and
    // sets it to read single keys: not line by line, no echo, Ctrl-C still
    // a signal, flow control as the user set it. Returns 0 or the errno.
    virtual int takeKeyboard(int fd) = 0;
    // Puts back the settings of every terminal that takeKeyboard changed,
    // each even when another fails. Async-signal-safe.
    virtual void restoreTerminals() = 0;
    // Reads one key, waiting at most `timeoutMs` (0: do not wait; -1: wait
    // until a key, the end of input or a signal). Async-signal-safe.
    virtual KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) = 0;
    // As readKey, but takes what has come, up to `capacity` bytes, in one
    // go: an answer of the terminal's arrives in one piece. Async-signal-safe.
    virtual KeyRead readKeys(int fd, int timeoutMs, std::uint8_t* keys, int capacity, int& count) {
        count = 0;
        const KeyRead r = capacity > 0 ? readKey(fd, timeoutMs, keys[0]) : KeyRead::none;
        if (r == KeyRead::key) count = 1;
        return r;
    }
    // Drops the keys already typed and not yet read. Async-signal-safe.
    virtual void discardInput(int fd) = 0;
    // Puts keys back into the terminal's input, behind any still waiting
    // there, as if typed again, for whoever reads it next.
    // Async-signal-safe.
    virtual void giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) = 0;
    // Whether the system lets keys be given back on this terminal; a key
    // that cannot go back is not to be read before the run needs one.
    virtual bool canGiveBackKeys(int /*fd*/) { return true; }
    // Whether keys wait in the terminal's input, not read yet.
    virtual bool keysWaiting(int /*fd*/) { return false; }

    // A clock in milliseconds that only goes forward, and a pause.
    virtual long long milliseconds() = 0;
    virtual void sleepMilliseconds(int ms) = 0;

    // Opens a file or device for appending, never blocking on the open and
    // never as descriptor 0, 1 or 2; creates a missing regular file only when
    // `mayCreate`. A write to it whose reader went away fails instead of
    // ending the process. Returns the descriptor, or the failure code negated.
    virtual int openForAppend(const char* path, bool mayCreate) = 0;
    // Opens the printer for the echo, as openForAppend: the file or device
    // that FASTIKAL_PRINTER names, created if it is a missing file, or else
    // the standard printer, which is never created.
    virtual int openPrinter();
    // The standard printer: a device, opened only if it exists.
    virtual const char* standardPrinterPath() = 0;
    virtual void closeFile(int fd) = 0;

    // Routes the signal to `handler`, saving its previous handling; while
    // any handler runs, the other handled signals wait. A signal other than
    // a trap that the process was started with ignored stays ignored, and
    // never gets a handler: then it returns false.
    virtual bool catchSignal(SignalKind kind, SignalHandler handler) = 0;
    // Holds back every handled signal but the traps until releaseSignals,
    // which lets one that came meanwhile take effect. Pairs nest.
    virtual void holdSignals() = 0;
    virtual void releaseSignals() = 0;
    // Puts back the handling saved by catchSignal, of every kind, for the
    // end of the process, which follows. Async-signal-safe. The layer's
    // handler may stay where it then does what the saved handling did.
    virtual void restoreSignals() = 0;
    // Whether a stop can happen: not where the system drops every stop of
    // the process's group because nobody could continue it (an orphaned
    // group, as when the program leads its session).
    virtual bool canBeStopped() { return true; }
    // From the handler of `stop`: stops the process as Ctrl-Z would have,
    // and returns once it is continued, with the handler in place again;
    // false when the system dropped the stop instead.
    virtual bool suspendProcess() = 0;

    // The lines of --help that differ by platform, of at most 80 columns:
    // how the program ends when the system ends it, and where its
    // documentation is read there.
    virtual std::span<const std::string_view> helpLines() = 0;

    // Ends the process with the status. Never returns.
    [[noreturn]] void terminate(int status) {
        exitProcess(status);
        neverReturns();
    }
    // Ends the process by the signal with its default action, as if the
    // run time had never caught it. Never returns.
    [[noreturn]] void endBySignal(SignalKind kind) {
        killProcess(kind);
        neverReturns();
    }

protected:
    virtual void exitProcess(int status) = 0;
    virtual void killProcess(SignalKind kind) = 0;

private:
    [[noreturn]] static void neverReturns();
};

// The layer in use for this run; set once at start-up.
OperatingSystem& operatingSystem();
void useOperatingSystem(OperatingSystem& os);
