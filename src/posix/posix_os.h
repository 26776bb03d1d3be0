// The operating-system layer on POSIX.
#pragma once

#include <csignal>
#include <ctime>

#include "os/errno_failure.h"
#include "os/os.h"

// The local date at `instant`, as today() gives it for the clock's time:
// 1 January 1980 when the system cannot say or the year does not fit.
SystemDate localDateAt(std::time_t instant);

class PosixOperatingSystem final : public OperatingSystem {
public:
    // Rebuilds the command tail from the arguments after the program name:
    // a blank, the arguments joined by single blanks, a carriage return; a
    // tail longer than 126 bytes is cut there.
    PosixOperatingSystem(int argc, char** argv, char** envp);

    SystemVersion version() override;
    std::size_t dataAreaBytes() override;
    const CommandLineArea& commandLineArea() override;
    SystemDate today() override;
    bool isTerminal(int fd) override;
    bool inForeground(int fd) override;
    int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) override;
    WriteFailure kindOfFailure(int code) override;
    std::string_view failureReason(int code) override;
    const char* environmentValue(std::string_view name) override;

    TerminalSize terminalSize(int fd) override;
    bool claimTerminal(int fd, int waitMs) override;
    void releaseTerminals() override;
    void reclaimTerminals(int waitMs) override;
    bool sameTerminal() override;
    bool canRead(int fd) override;
    int takeKeyboard(int fd) override;
    void restoreTerminals() override;
    KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) override;
    KeyRead readKeys(int fd, int timeoutMs, std::uint8_t* keys, int capacity, int& count) override;
    void discardInput(int fd) override;
    void giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) override;
    bool canGiveBackKeys(int fd) override;
    bool keysWaiting(int fd) override;

    long long milliseconds() override;
    void sleepMilliseconds(int ms) override;

    int openForAppend(const char* path, bool mayCreate) override;
    void closeFile(int fd) override;
    const char* standardPrinterPath() override { return "/dev/lp0"; }
    // The statuses that signals give, and the manual page (platform_help.cpp).
    std::span<const std::string_view> helpLines() override;

    bool catchSignal(SignalKind kind, SignalHandler handler) override;
    void holdSignals() override;
    void releaseSignals() override;
    void restoreSignals() override;
    bool canBeStopped() override;
    bool suspendProcess() override;

    // Ends the process by the signal with its default action. Never
    // returns. Async-signal-safe.
    [[noreturn]] static void endProcessBySignal(int signo);
    // Where the run waits: a signal held back in place of a handler that
    // came meanwhile takes effect now, its handler run as if it had just
    // arrived (unless signals are held). Async-signal-safe.
    static void takeParkedSignals();
    // How often a wait looks for such a signal.
    static constexpr int kParkedLookMs = 100;
    // At the end: such a signal that came ends the process by itself.
    static void endByParkedSignal();
    // Adds those signals to a mask that is to be set again, or sets a mask
    // with them added (the C library leaves out of the masks it hands back
    // the signals it keeps for itself). Async-signal-safe.
    static void keepParkedHeld(sigset_t& mask);
    static void setMaskKeepingParked(const sigset_t& mask);

protected:
    void exitProcess(int status) override;
    void killProcess(SignalKind kind) override;

private:
    CommandLineArea commandLine_{};
    char** environment_;
    int printerFd_ = -1;           // written with SIGPIPE held back
    std::uint32_t terminals_ = 0;  // bit n: descriptor n was found a terminal
};
