/*
 * Plays the operating system in memory: time is a counter that reads, waits and sleeps move on,
 * and the terminal's input is a queue ordered by arrival time. A write is recorded and, on a
 * terminal, fed to the screen model, whose queries come back as typed keys for a later read.
 * Signals from a write, a read, a stop or the test itself go through one delivery routine, which
 * queues them, runs the handler, drops them or ends the run. The end of the process is a thrown
 * FakeExit, so a handler or a write may never return to its caller.
 */
#include "fake_os.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "calendar/program.h"
#include "os/errno_failure.h"

// ---- FakeOperatingSystem ----

int signalNumberOf(SignalKind kind) {
    // Linux's numbers, so that a status reads the same wherever the tests run.
    // The fake's other ending signal is SIGUSR1.
    static constexpr int kNumbers[kSignalKinds] = {2, 8, 25, 1, 15, 3, 13, 20, 10, 18};
    // Indexed by the enumerator's value, so the table must keep the order of SignalKind.
    return kNumbers[static_cast<int>(kind)];
}

// Each argument gets a blank before it, so {"a", "b"} becomes " a b" and no arguments leave an
// empty tail.
void FakeOperatingSystem::setArguments(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) tail += " " + a;
    setTail(tail.substr(0, kCommandLineAreaBytes - 1));
}

void FakeOperatingSystem::setTail(const std::string& tail) {
    // Wipes what a longer earlier tail left behind the new carriage return.
    area_.fill(0);
    // One byte stays free for the carriage return, however long the tail is.
    const std::size_t n = std::min(tail.size(), kCommandLineAreaBytes - 1);
    std::copy_n(tail.begin(), n, area_.begin());
    area_[n] = '\r';
}

void FakeOperatingSystem::useTerminal(int columns, int rows, int cursorRow, int cursorColumn) {
    inputIsTerminal = outputIsTerminal = true;
    // Keeps a TERM that the test has already set.
    environment.try_emplace("TERM", "xterm");
    windowSize = {columns, rows};
    // A fresh model drops the old screen's contents and cursor, so the cursor is placed after
    // this.
    screen = ScreenModel(columns, rows, LineFeeds::withCarriageReturn);
    screen.placeCursor({cursorRow, cursorColumn});
}

void FakeOperatingSystem::arrive(Input in) {
    // Finds the place behind entries of the same time: keys typed for one moment stay in typing
    // order, and the front of the queue is the next to arrive.
    auto at =
        std::upper_bound(input_.begin(), input_.end(), in.atMs, [](long long t, const Input& i) { return t < i.atMs; });
    input_.insert(at, in);
}

void FakeOperatingSystem::typeKeys(const std::string& keys, long long atMs) {
    for (char k : keys) arrive({Input::key, static_cast<std::uint8_t>(k), atMs});
}

void FakeOperatingSystem::typeInterrupt(long long atMs) { arrive({Input::interrupt, 0, atMs}); }

void FakeOperatingSystem::hangUp(long long atMs) { arrive({Input::hangUp, 0, atMs}); }

// A signal that need not wait runs its handler if one is set; only without one does it count
// whether the process was started with the signal ignored.
void FakeOperatingSystem::deliver(SignalKind kind, ArithmeticFault fault, const void* address) {
    const int k = static_cast<int>(kind);
    const bool trap = kind == SignalKind::arithmetic && fault != ArithmeticFault::sent;
    // While signals are held, or a handler other than a trap's runs, the
    // others wait; a trap's handler runs with the mask of the code that
    // trapped, as the layers promise.
    if ((holdDepth > 0 || handlersRunning_ > 0) && !trap) {
        ++signalsThatWaited;
        waiting_.push_back({kind, fault, address});
        return;
    }
    if (handlers_[k] != nullptr) {
        // A trap's handler starts from a count of 0, so signals raised inside it are delivered at
        // once unless held; any other handler raises the count and makes them wait. The old count
        // comes back afterwards.
        const int running = std::exchange(handlersRunning_, trap ? 0 : handlersRunning_ + 1);
        handlers_[k](SignalEvent{kind, fault, address});
        handlersRunning_ = running;
        deliverWaiting();
        return;
    }
    if (std::find(ignoredAtStart.begin(), ignoredAtStart.end(), kind) != ignoredAtStart.end()) return;
    if (kind == SignalKind::continued) return;  // going on is no ending
    killProcess(kind);
}

void FakeOperatingSystem::deliverWaiting() {
    if (holdDepth > 0 || handlersRunning_ > 0) return;
    // The list is emptied before the loop because a handler may hold signals or raise new ones,
    // and deliver then appends to waiting_ again.
    const std::vector<SignalEvent> waiting = std::exchange(waiting_, {});
    for (const SignalEvent& e : waiting) deliver(e.kind, e.fault, e.address);
}

// Holds nest: from a depth of 2 the first release delivers nothing, the second everything that
// waited.
void FakeOperatingSystem::releaseSignals() {
    --holdDepth;
    deliverWaiting();
}

bool FakeOperatingSystem::closed(int fd) const {
    return std::find(closedDescriptors.begin(), closedDescriptors.end(), fd) != closedDescriptors.end();
}

// Gives 0 or an errno value. Failing calls count too, since the counter moves first; a failed
// write records nothing and sets off no signal.
int FakeOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    ++writeCalls;
    if (writeCalls == failingWrite) return failingErrno;
    if (closed(fd)) return EBADF;
    const std::string s(reinterpret_cast<const char*>(bytes), count);
    if (!failWritesHolding.empty() && s.find(failWritesHolding) != std::string::npos) return EIO;
    written[fd] += s;
    if (fd == kStandardOutput && outputIsTerminal) {
        screen.feed(s);
        // The answers in the order asked; each one the terminal does not give is left out.
        std::string answers;
        // Each query carries the cursor as it was when asked, so text fed later does not alter the
        // answer.
        for (const TerminalQuery& q : screen.takeQueries()) {
            if (q.kind == TerminalQuery::cursorPosition) {
                ++positionQueries;
                if (answersCursor) answers += cursorPositionReport(q.cursor);
            } else if (answersAttributes) {
                answers += attributesReply;
            }
        }
        if (!answers.empty()) typeKeys(answers, clockMs + answerDelayMs);
        // Written once, after the answers are settled: the real cursor then differs from the
        // reported one.
        if (!answers.empty() && !othersWriteMeanwhile.empty()) screen.feed(std::exchange(othersWriteMeanwhile, {}));
        if (!answers.empty() && windowSizeMeanwhile.columns > 0) windowSize = windowSizeMeanwhile;
    }
    // Signals come last, so the bytes are already recorded if delivery ends the run.
    if (writeCalls == interruptAtWrite) deliver(SignalKind::interrupt);
    if (writeCalls == signalAtWrite) deliver(signalAtWriteKind, ArithmeticFault::integerDivide);
    return 0;
}

// The codes are errno values, sorted as the POSIX layer sorts them.
WriteFailure FakeOperatingSystem::kindOfFailure(int code) { return writeFailureOfErrno(code); }

std::string_view FakeOperatingSystem::failureReason(int code) { return std::strerror(code); }

// The pointer leads into the map's own string and holds until that variable is changed or removed.
const char* FakeOperatingSystem::environmentValue(std::string_view name) {
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
}

TerminalSize FakeOperatingSystem::terminalSize(int fd) {
    return fd == kStandardOutput && outputIsTerminal ? windowSize : TerminalSize{0, 0};
}

int FakeOperatingSystem::takeKeyboard(int fd) {
    if (!isTerminal(fd)) return ENOTTY;
    if (takeKeyboardErrno != 0) return takeKeyboardErrno;
    ++modeChanges;
    if (restored_) ++modeChangesAfterRestore;
    // Only the first call saves the mode; a second would otherwise save the changed mode as the
    // one to restore.
    if (!modeSaved_) {
        savedMode_ = terminalMode;
        modeSaved_ = true;
    }
    terminalMode.canonical = terminalMode.echo = false;  // flow control as it was
    return 0;
}

void FakeOperatingSystem::restoreTerminals() {
    // Cleared before delivery, so a handler that restores the terminals itself does not meet the
    // signal again. It runs while the modes are still the program's.
    if (signalAtRestore) deliver(*std::exchange(signalAtRestore, std::nullopt));
    restored_ = true;
    if (modeSaved_ && !restoreRefused) terminalMode = savedMode_;
}

void FakeOperatingSystem::giveBackKeys(int, const std::uint8_t* keys, std::size_t count) {
    if (giveBackRefused) return;
    givenBack.append(reinterpret_cast<const char*>(keys), count);
    // Shows whether the modes were put back before the keys were.
    givenBackWithEcho = terminalMode.echo;
}

bool FakeOperatingSystem::keysWaiting(int fd) { return isTerminal(fd) && !leftInInput().empty(); }

std::string FakeOperatingSystem::leftInInput() const {
    std::string s;
    for (const Input& i : input_) {
        if (i.kind == Input::key && i.atMs <= clockMs) s += static_cast<char>(i.byte);
    }
    return s;
}

// A negative timeout waits without limit. With the clock at 0 and a key due at 50, a timeout of 10
// moves the clock to 1, then 11, and gives none; a timeout of 100 moves it to 50 and gives the
// key.
KeyRead FakeOperatingSystem::readKey(int, int timeoutMs, std::uint8_t& key) {
    ++clockMs;  // every look at the keyboard takes a little time
    if (++keyReadsBegun == stopAtKeyRead) deliver(SignalKind::stop);
    if (interruptedReads > 0) {
        --interruptedReads;
        return KeyRead::none;
    }
    if (input_.empty()) {
        if (timeoutMs < 0) return KeyRead::endOfInput;  // nothing will ever come
        clockMs += timeoutMs;
        return KeyRead::none;
    }
    const Input next = input_.front();
    if (next.atMs > clockMs) {
        if (timeoutMs >= 0 && next.atMs > clockMs + timeoutMs) {
            clockMs += timeoutMs;
            return KeyRead::none;
        }
        clockMs = next.atMs;
    }
    // The hang-up stays in the queue, so every later read that gets this far ends the same way.
    if (next.kind == Input::hangUp) return KeyRead::endOfInput;
    // Removed before delivery, which may throw.
    input_.pop_front();
    if (next.kind == Input::interrupt) {
        deliver(SignalKind::interrupt);
        return KeyRead::none;
    }
    key = next.byte;
    ++keyReads;
    return KeyRead::key;
}

// Only the first key is waited for. The batch stops at an interrupt or hang-up, which is left for
// the next read, and counts once in keyReads.
KeyRead FakeOperatingSystem::readKeys(int fd, int timeoutMs, std::uint8_t* keys, int capacity, int& count) {
    count = 0;
    if (capacity <= 0) return KeyRead::none;
    const KeyRead r = readKey(fd, timeoutMs, keys[0]);
    if (r != KeyRead::key) return r;
    // Then whatever else has come by now, as a read takes it.
    for (count = 1;
         count < capacity && !input_.empty() && input_.front().kind == Input::key && input_.front().atMs <= clockMs;
         ++count) {
        keys[count] = input_.front().byte;
        input_.pop_front();
    }
    return r;
}

void FakeOperatingSystem::discardInput(int) {
    while (!input_.empty() && input_.front().kind == Input::key && input_.front().atMs <= clockMs) input_.pop_front();
}

// Gives the descriptor, or the errno value negated on failure.
int FakeOperatingSystem::openForAppend(const char* path, bool mayCreate) {
    if (openErrno != 0) return -openErrno;
    printerPath = path;
    printerMayCreate = mayCreate;
    printerOpen = true;
    return kPrinterFd;
}

void FakeOperatingSystem::closeFile(int fd) {
    if (fd == kPrinterFd) printerOpen = false;
}

bool FakeOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    const bool trap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    // The two kinds exempted here can be caught even if ignored at the start; the others then stay
    // ignored and the caller gets false.
    if (!trap && std::find(ignoredAtStart.begin(), ignoredAtStart.end(), kind) != ignoredAtStart.end()) return false;
    handlers_[static_cast<int>(kind)] = handler;
    return true;
}

void FakeOperatingSystem::restoreSignals() {
    for (auto& handler : handlers_) handler = nullptr;
}

// Stop and continuation happen within one call. The state is recorded first, since the handler for
// the continuation may change it.
bool FakeOperatingSystem::suspendProcess() {
    ++stops;
    modeWhileStopped = terminalMode;
    wholeScreenWhileStopped = screen.regionIsWholeScreen();
    claimHeldWhileStopped = claimHeld;
    if (continuedInBackground) foreground = false;
    if (takenWhileStopped) heldByAnotherRun = true;
    deliver(SignalKind::continued);
    return true;
}

bool FakeOperatingSystem::claimTerminal(int fd, int waitMs) {
    if (!isTerminal(fd)) return false;
    claimWaitMs = waitMs;
    if (heldByAnotherRun) {
        // With the clock at 100 and a wait of 50, a release at 130 gives the claim at 130; one at
        // 200 fails with the clock at 150.
        if (anotherRunLetsGoAtMs < 0 || anotherRunLetsGoAtMs > clockMs + waitMs) {
            clockMs += waitMs;
            return false;
        }
        clockMs = std::max(clockMs, anotherRunLetsGoAtMs);
        heldByAnotherRun = false;
    }
    claimHeld = true;
    return true;
}

void FakeOperatingSystem::reclaimTerminals(int waitMs) {
    if (claimWaitMs < 0 || claimHeld || claimLost_) return;  // never claimed, or still held
    // Losing both claims is final: inForeground then answers false and no further reclaim is
    // tried.
    if (!claimTerminal(kStandardInput, waitMs) && !claimTerminal(kStandardOutput, waitMs)) claimLost_ = true;
}

void FakeOperatingSystem::killProcess(SignalKind kind) {
    const int signo = signalNumberOf(kind);
    // Signal 2 gives status 130.
    throw FakeExit{128 + signo, signo};
}

// Relies on the run ending in a FakeExit, which a normal exit throws as well; any other exception
// passes on to the test.
int runProgramOnFake(FakeOperatingSystem& os) {
    try {
        runProgram(os);
    } catch (const FakeExit& e) {
        return e.status;
    }
}
