// The signal half of the POSIX layer: which signals the run takes over,
// how their handlers are reached, held back and put back, and the ways to
// stop or end the process as a signal would.
#include <ucontext.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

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

// The kernel's real-time signals start here; the C library keeps those
// below its SIGRTMIN for its threads and refuses them to sigaction
// (glibc two, musl three), but `kill -l` names the first free one RTMIN
// whatever library the program has, and anyone may send any of them. A
// program of one thread that never cancels one uses none, so they are
// handled through the system call itself.
#if defined(__linux__)
constexpr int kFirstRealTime = 32;
#else
const int kFirstRealTime = SIGRTMIN;
#endif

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
    for (int signo = kFirstRealTime; signo < SIGRTMIN; ++signo) f(signo);  // given SIGRTMIN's action
}

bool keptByTheLibrary(int signo) { return signo >= kFirstRealTime && signo < SIGRTMIN; }

#if defined(__linux__)
// The kernel's own form of a signal's action, copied whole: what the C
// library would give the kernel for our handler (its return trampoline
// included) is read back from a signal the library does take.
struct KernelAction {
    alignas(16) unsigned char bytes[64];
};
constexpr unsigned long kKernelMaskBytes = 8;

int kernelAction(int signo, const KernelAction* action, KernelAction* before) {
    return static_cast<int>(::syscall(SYS_rt_sigaction, signo, action, before, kKernelMaskBytes));
}

// The handler is the first word of the kernel's form on the processors
// that we build for.
bool kernelActionIgnores(const KernelAction& a) {
    void* handler = nullptr;
    std::memcpy(&handler, a.bytes, sizeof handler);
    return handler == reinterpret_cast<void*>(SIG_IGN);
}

// Gives a signal that the C library keeps the action that it gave
// SIGRTMIN; false when the kernel refuses, or the signal was ignored
// (which it stays).
bool takeKeptSignal(int signo) {
    KernelAction ours{};
    KernelAction before{};
    if (kernelAction(SIGRTMIN, nullptr, &ours) != 0 || kernelAction(signo, &ours, &before) != 0) return false;
    if (!kernelActionIgnores(before)) return true;
    kernelAction(signo, &before, nullptr);
    return false;
}

void defaultKeptSignal(int signo) {
    const KernelAction standard{};
    kernelAction(signo, &standard, nullptr);
    const std::uint64_t only = std::uint64_t{1} << (signo - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &only, nullptr, kKernelMaskBytes);
}
#else
bool takeKeptSignal(int) { return false; }
void defaultKeptSignal(int) {}
#endif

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
    } else if (k == kOtherEnding) {
        // Put back already, with our handler left in place of the default:
        // it does what the default does. So does one held back during the
        // put-back and let in after it.
        lastOtherEnding.store(signo);
        PosixOperatingSystem::endProcessBySignal(signo);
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
        if (keptByTheLibrary(signo)) {
            if (!takeKeptSignal(signo)) return;
            previous[signo] = before;  // the default: nothing to put back
            caught[signo].store(true);
            any = true;
            return;
        }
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

bool PosixOperatingSystem::canBeStopped() {
    // A session's leader is the one process of its group with no parent in
    // another group of the session: the group is orphaned, and the system
    // drops its stops. Other orphaned groups are found by the stop itself.
    return ::getsid(0) != ::getpid();
}

bool PosixOperatingSystem::suspendProcess() {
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
    // Continued, SIGCONT waits for its handler, held back while this one
    // runs; without it the system dropped the stop.
    sigset_t pending;
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

void PosixOperatingSystem::killProcess(SignalKind kind) {
    const int k = static_cast<int>(kind);
    endProcessBySignal(k == kOtherEnding ? lastOtherEnding.load() : kSignalNumbers[k]);
}

void PosixOperatingSystem::endProcessBySignal(int signo) {
    if (keptByTheLibrary(signo)) {
        defaultKeptSignal(signo);
        ::raise(signo);
        ::_exit(128 + signo);
    }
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
