// The signal half of the POSIX layer: which signals the run takes over,
// how their handlers are reached, held back and put back, and the ways to
// stop or end the process as a signal would.
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "posix/posix_os.h"
#include "posix/write_break.h"

namespace {

// The platform's number for each kind; otherEnding stands for a list.
constexpr int kSignalNumbers[kSignalKinds] = {
    SIGINT, SIGFPE, SIGXFSZ, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, 0, SIGCONT};
constexpr int kOtherEnding = static_cast<int>(SignalKind::otherEnding);

// The faults: a real one comes from the instruction that made it.
constexpr int kFaults[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV, SIGSYS};
// The rest of the signals whose default action ends the process, and
// every real-time signal after them.
constexpr int kOtherEndings[] = {
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Calls f(signo) for each signal of the kind.
template <typename Each>
void forEachSignal(int kind, Each f) {
    if (kind != kOtherEnding) {
        f(kSignalNumbers[kind]);
        return;
    }
    for (int signo : kFaults) f(signo);
    for (int signo : kOtherEndings) f(signo);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) f(signo);
}

int kindOfSignal(int signo) {
    for (int k = 0; k < kSignalKinds; ++k) {
        if (kSignalNumbers[k] == signo) return k;
    }
    return kOtherEnding;
}

// What a caught signal goes to, and what each signal did before. Signals
// are process-wide, so this is too; the handler reads only the atomics.
std::atomic<SignalHandler> handlers[kSignalKinds];
struct sigaction previous[NSIG];
std::atomic<bool> caught[NSIG];
std::atomic<bool> kindCaught[kSignalKinds];
std::atomic<int> lastOtherEnding{SIGTERM};  // the one endBySignal(otherEnding) ends by
static_assert(std::atomic<SignalHandler>::is_always_lock_free);

// Held back while the terminal's state changes: every signal but the
// traps, which become run-time errors and cannot wait, and those whose
// default neither ends nor stops the process by our doing (a job's stop
// for terminal input or output must still stop it). A fault sent by kill
// waits too; a real one that comes meanwhile ends the process at once, as
// the system makes it. Made once, at the first signal caught (no guarded
// static: start-up stays lean).
sigset_t heldSet;
bool heldMade = false;
const sigset_t& heldSignals() {
    if (!heldMade) {
        sigfillset(&heldSet);
        for (int signo : {SIGFPE, SIGXFSZ, SIGCHLD, SIGWINCH, SIGURG, SIGTTIN, SIGTTOU, SIGKILL, SIGSTOP}) {
            sigdelset(&heldSet, signo);
        }
        heldMade = true;
    }
    return heldSet;
}
std::atomic<int> holdDepth{0};
sigset_t maskBeforeHold;

ArithmeticFault faultOf(const siginfo_t* info) {
    if (info == nullptr || info->si_code <= 0) return ArithmeticFault::sent;  // kill, sigqueue, raise
    switch (info->si_code) {
        case FPE_INTDIV:
            return ArithmeticFault::integerDivide;
        case FPE_INTOVF:
            return ArithmeticFault::integerOverflow;
        case FPE_FLTDIV:
            return ArithmeticFault::floatDivide;
        case FPE_FLTOVF:
            return ArithmeticFault::floatOverflow;
        case FPE_FLTINV:
            return ArithmeticFault::floatInvalid;
        default:
            return ArithmeticFault::other;
    }
}

void dispatch(int signo, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const int k = kindOfSignal(signo);
    const SignalHandler handler = handlers[k].load();
    if (handler != nullptr) {
        SignalEvent event{static_cast<SignalKind>(k), ArithmeticFault::other, nullptr};
        if (signo == SIGFPE) {
            event.fault = faultOf(info);
            if (event.fault != ArithmeticFault::sent) {
                event.address = info->si_addr;
                // The trap becomes a run-time error and never comes back here:
                // what follows runs with the mask of the code that trapped.
                ::sigprocmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
            }
        }
        if (k == kOtherEnding) lastOtherEnding.store(signo);
        if (signo == SIGINT) interruptWaitingWrite();
        handler(event);
    }
    errno = savedErrno;
}

}  // namespace

bool PosixOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    const int k = static_cast<int>(kind);
    const bool isTrap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    struct sigaction action {};
    action.sa_sigaction = dispatch;
    // Ctrl-C must end a write that waits; every other call here retries.
    action.sa_flags = SA_SIGINFO | (kind == SignalKind::interrupt ? 0 : SA_RESTART);
    action.sa_mask = heldSignals();
    handlers[k].store(handler);
    // A shell that starts us with a signal ignored means it: it never gets
    // a handler even for a moment. A single signal is asked first; a list
    // is installed with the signals held, one call a signal, and one found
    // ignored gets its ignoring back at once, which drops any that came
    // meanwhile. A trap is taken over whatever it was.
    const bool list = k == kOtherEnding;
    sigset_t mask;
    if (list) ::sigprocmask(SIG_BLOCK, &heldSignals(), &mask);
    bool any = false;
    forEachSignal(k, [&](int signo) {
        struct sigaction before {};
        if (!isTrap && !list) {
            if (::sigaction(signo, nullptr, &before) != 0) return;
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
        }
        if (::sigaction(signo, &action, isTrap || list ? &before : nullptr) != 0) return;
        if (list && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
            ::sigaction(signo, &before, nullptr);
            return;
        }
        if (!caught[signo].load()) previous[signo] = before;
        caught[signo].store(true);
        any = true;
    });
    if (list) ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (any) kindCaught[k].store(true);
    return any;
}

void PosixOperatingSystem::holdSignals() {
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &heldSignals(), &before);
    if (holdDepth.fetch_add(1) == 0) maskBeforeHold = before;
}

void PosixOperatingSystem::releaseSignals() {
    if (holdDepth.fetch_sub(1) == 1) ::sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

void PosixOperatingSystem::restoreSignal(SignalKind kind) {
    const int k = static_cast<int>(kind);
    if (!kindCaught[k].exchange(false)) return;
    forEachSignal(k, [k](int signo) {
        if (!caught[signo].exchange(false)) return;
        // Once all is put back, our handler for one of the other endings
        // does just what the default does (it ends the process by that
        // signal), and the process is about to end: left, it costs no call.
        const struct sigaction& was = previous[signo];
        if (k == kOtherEnding && !(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_DFL) return;
        ::sigaction(signo, &was, nullptr);
    });
    handlers[k].store(nullptr);
}

void PosixOperatingSystem::suspendProcess() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(SIGTSTP);  // stopped here until continued
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

void PosixOperatingSystem::killProcess(SignalKind kind) {
    const int k = static_cast<int>(kind);
    const int signo = k == kOtherEnding ? lastOtherEnding.load() : kSignalNumbers[k];
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signo, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);  // the default action of this signal does not end a process
}
