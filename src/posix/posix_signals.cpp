// The signal half of the POSIX layer: which signals the run takes over,
// how their handlers are reached, held back and put back, and the ways to
// stop or end the process as a signal would.
#include <ucontext.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>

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
    for (int signo = kFirstRealTime; signo <= SIGRTMAX; ++signo) f(signo);
}

bool isFault(int signo) {
    return std::any_of(std::begin(kFaults), std::end(kFaults), [signo](int f) { return f == signo; });
}

// Signals as the kernel holds them: bit n - 1 for signal n (every signal
// number here is below 65).
using SignalBits = std::uint64_t;
constexpr SignalBits bitOf(int signo) { return SignalBits{1} << (signo - 1); }

#if defined(__linux__)
// Straight to the system: the C library refuses the signals that it keeps.
constexpr unsigned long kKernelMaskBytes = sizeof(SignalBits);

struct KernelAction {
    alignas(16) unsigned char bytes[64];
};

int kernelAction(int signo, const KernelAction* action, KernelAction* before) {
    return static_cast<int>(::syscall(SYS_rt_sigaction, signo, action, before, kKernelMaskBytes));
}

void changeMask(int how, SignalBits bits) { ::syscall(SYS_rt_sigprocmask, how, &bits, nullptr, kKernelMaskBytes); }

SignalBits pendingBits() {
    SignalBits bits = 0;
    return ::syscall(SYS_rt_sigpending, &bits, kKernelMaskBytes) == 0 ? bits : 0;
}

// Takes the signal, which is pending, out of the pending ones.
void consume(int signo) {
    const SignalBits only = bitOf(signo);
    const struct timespec none {};
    ::syscall(SYS_rt_sigtimedwait, &only, nullptr, &none, kKernelMaskBytes);
}

// The handler is the first word of the kernel's form on the processors
// that we build for.
bool ignoredNow(int signo) {
    KernelAction a{};
    void* handler = nullptr;
    if (kernelAction(signo, nullptr, &a) != 0) return false;
    std::memcpy(&handler, a.bytes, sizeof handler);
    return handler == reinterpret_cast<void*>(SIG_IGN);
}

void setDefault(int signo) {
    const KernelAction standard{};
    kernelAction(signo, &standard, nullptr);
}
#else
sigset_t setOf(SignalBits bits) {
    sigset_t set;
    sigemptyset(&set);
    for (int signo = 1; signo < 64; ++signo) {
        if ((bits & bitOf(signo)) != 0) sigaddset(&set, signo);
    }
    return set;
}

void changeMask(int how, SignalBits bits) {
    const sigset_t set = setOf(bits);
    ::sigprocmask(how, &set, nullptr);
}

SignalBits pendingBits() {
    sigset_t set;
    SignalBits bits = 0;
    if (::sigpending(&set) != 0) return 0;
    for (int signo = 1; signo < 64; ++signo) {
        if (sigismember(&set, signo) == 1) bits |= bitOf(signo);
    }
    return bits;
}

void consume(int signo) {
    const sigset_t set = setOf(bitOf(signo));
    int taken = 0;
    ::sigwait(&set, &taken);
}

bool ignoredNow(int signo) {
    struct sigaction now {};
    return ::sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

void setDefault(int signo) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signo, &standard, nullptr);
}
#endif

// Parked: the signals whose only handling is to end the run once the
// terminal is back. Rather than a handler each (two system calls a signal,
// some forty of them), they are held back for the whole run in one call,
// and looked for where the run waits and when it ends: one that came then
// takes effect there, with its handler run as if it had just arrived. A
// fault cannot wait (the system ends the process at once when a real one
// is held back), so the faults get handlers.
bool parkedKind(int kind) {
    return kind == static_cast<int>(SignalKind::hangUp) || kind == static_cast<int>(SignalKind::terminate) ||
           kind == static_cast<int>(SignalKind::quit) || kind == kOtherEnding;
}
std::atomic<SignalBits> parked{0};
// Parked but not held back yet: held back together at the next call that
// changes the mask anyway, or that installs a handler.
SignalBits parkedToHold = 0;
static_assert(std::atomic<SignalBits>::is_always_lock_free);

void holdParked() {
    if (parkedToHold == 0) return;
    changeMask(SIG_BLOCK, parkedToHold);
    parkedToHold = 0;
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
std::atomic<SignalBits> caught{0};
// Which signals with a handler of ours were ignored before: all that the
// handler, once put back, needs to know of what each did.
std::atomic<SignalBits> ignoredBefore{0};
std::atomic<int> lastOtherEnding{SIGTERM};  // the one endBySignal(otherEnding) ends by
static_assert(std::atomic<SignalHandler>::is_always_lock_free);

// Held back while the terminal's state changes: every signal but the
// traps, which become run-time errors and cannot wait, and those whose
// default neither ends nor stops the process by our doing (a job's stop
// for terminal input or output must still stop it). A fault sent by kill
// waits too; a real one that comes meanwhile ends the process at once, as
// the system makes it. Made once, at the first signal caught (no guarded
// static: start-up stays lean).
constexpr SignalBits kNeverHeld = bitOf(SIGFPE) | bitOf(SIGXFSZ) | bitOf(SIGCHLD) | bitOf(SIGWINCH) | bitOf(SIGURG) |
                                  bitOf(SIGTTIN) | bitOf(SIGTTOU) | bitOf(SIGKILL) | bitOf(SIGSTOP);
sigset_t heldSet;
bool heldMade = false;
const sigset_t& heldSignals() {
    if (!heldMade) {
        sigfillset(&heldSet);  // less the signals that the C library keeps
#if defined(__linux__)
        // The kernel's mask is the first word of the C library's.
        SignalBits bits = 0;
        std::memcpy(&bits, &heldSet, sizeof bits);
        bits &= ~kNeverHeld;
        std::memcpy(&heldSet, &bits, sizeof bits);
#else
        for (int signo = 1; signo < 64; ++signo) {
            if ((kNeverHeld & bitOf(signo)) != 0) sigdelset(&heldSet, signo);
        }
#endif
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
                PosixOperatingSystem::setMaskKeepingParked(static_cast<ucontext_t*>(context)->uc_sigmask);
            }
        }
        if (k == kOtherEnding) lastOtherEnding.store(signo);
        if (signo == SIGINT) interruptWaitingWrite();
        handler(event);
    } else if ((caught.load() & bitOf(signo)) != 0) {
        // Put back already, our handler left in place: it does what the
        // saved handling did, for one held back during the put-back and let
        // in after it too. A stop or a continue no longer matters.
        const bool ignored = (ignoredBefore.load() & bitOf(signo)) != 0;
        if (!ignored && signo != SIGTSTP && signo != SIGCONT) PosixOperatingSystem::endProcessBySignal(signo);
    }
    errno = savedErrno;
}

// Our handling of a signal, as installed: made once, at the first signal
// caught, and handed to every install as it is.
struct sigaction ourActions[2];  // without and with SA_RESTART
bool actionsMade = false;
const struct sigaction& ourAction(bool restart) {
    if (!actionsMade) {
        for (int r = 0; r < 2; ++r) {
            ourActions[r].sa_sigaction = dispatch;
            ourActions[r].sa_flags = SA_SIGINFO | (r == 1 ? SA_RESTART : 0);
            ourActions[r].sa_mask = heldSignals();
        }
        actionsMade = true;
    }
    return ourActions[restart ? 1 : 0];
}

}  // namespace

bool PosixOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    const int k = static_cast<int>(kind);
    const bool isTrap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    // Ctrl-C must end a write that waits; every other call here retries.
    const struct sigaction& action = ourAction(kind != SignalKind::interrupt);
    handlers[k].store(handler);
    // A shell that starts us with a signal ignored means it: it never gets
    // a handler even for a moment. A single signal is asked first; a list
    // is installed with the signals held, one call a signal, and one found
    // ignored gets its ignoring back at once, which drops any that came
    // meanwhile. A trap is taken over whatever it was.
    const bool list = k == kOtherEnding;
    sigset_t mask;
    if (list) {
        holdParked();
        ::sigprocmask(SIG_BLOCK, &heldSignals(), &mask);
    }
    bool any = false;
    SignalBits park = 0;
    forEachSignal(k, [&](int signo) {
        if (parkedKind(k) && !isFault(signo)) {
            park |= bitOf(signo);
            return;
        }
        if (!isTrap && !list && ignoredNow(signo)) return;
        // What it did before, asked of a trap and a list only (a single
        // signal was asked first); filled by the call that installs.
        const bool asked = isTrap || list;
        struct sigaction before;
        if (::sigaction(signo, &action, asked ? &before : nullptr) != 0) return;
        const bool wasIgnored = asked && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN;
        if (list && wasIgnored) {
            ::sigaction(signo, &before, nullptr);
            return;
        }
        if ((caught.load() & bitOf(signo)) == 0 && wasIgnored) ignoredBefore.fetch_or(bitOf(signo));
        caught.fetch_or(bitOf(signo));
        any = true;
    });
    if (park != 0) {
        // A parked signal that the process was started with ignored stays
        // so: found among those that came, it is dropped.
        parked.fetch_or(park);
        parkedToHold |= park;
        any = true;
    }
    if (list) {
        // The mask as it was, and the parked signals held back with it.
        setMaskKeepingParked(mask);  // those still to hold held back in the same call
        parkedToHold = 0;
    } else if (!parkedKind(k)) {
        holdParked();
    }
    return any;
}

void PosixOperatingSystem::takeParkedSignals() {
    if (parked.load() == 0 || holdDepth.load() > 0) return;
    SignalBits came = pendingBits() & parked.load();
    for (int signo = 1; came != 0; ++signo) {
        if ((came & bitOf(signo)) == 0) continue;
        came &= ~bitOf(signo);
        const bool ignored = ignoredNow(signo);
        consume(signo);
        if (ignored) continue;
        const int k = kindOfSignal(signo);
        if (k == kOtherEnding) lastOtherEnding.store(signo);
        const SignalHandler handler = handlers[k].load();
        if (handler == nullptr) endProcessBySignal(signo);  // put back already: as the default does
        // The run ends: the put-back's writes wait for a stopped terminal
        // only a moment, as after a break.
        interruptWaitingWrite();
        handler(SignalEvent{static_cast<SignalKind>(k), ArithmeticFault::other, nullptr});
    }
}

void PosixOperatingSystem::endByParkedSignal() {
    if (parked.load() == 0) return;
    SignalBits came = pendingBits() & parked.load();
    for (int signo = 1; came != 0; ++signo) {
        if ((came & bitOf(signo)) == 0) continue;
        came &= ~bitOf(signo);
        if (!ignoredNow(signo)) endProcessBySignal(signo);
    }
}

void PosixOperatingSystem::holdSignals() {
    holdParked();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &heldSignals(), &before);
    if (holdDepth.fetch_add(1) == 0) maskBeforeHold = before;
}

void PosixOperatingSystem::setMaskKeepingParked(const sigset_t& mask) {
#if defined(__linux__)
    // The C library would leave the signals it keeps out of the mask.
    SignalBits bits = 0;
    std::memcpy(&bits, &mask, sizeof bits);
    changeMask(SIG_SETMASK, bits | parked.load());
#else
    sigset_t all = mask;
    keepParkedHeld(all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
#endif
}

void PosixOperatingSystem::keepParkedHeld(sigset_t& mask) {
    // The C library leaves the signals it keeps out of a mask that it
    // hands back; the kernel's mask is the first word of its own.
#if defined(__linux__)
    SignalBits bits = 0;
    std::memcpy(&bits, &mask, sizeof bits);
    bits |= parked.load();
    std::memcpy(&mask, &bits, sizeof bits);
#else
    const SignalBits bits = parked.load();
    for (int signo = 1; signo < 64; ++signo) {
        if ((bits & bitOf(signo)) != 0) sigaddset(&mask, signo);
    }
#endif
}

void PosixOperatingSystem::releaseSignals() {
    if (holdDepth.fetch_sub(1) == 1) setMaskKeepingParked(maskBeforeHold);
}

void PosixOperatingSystem::restoreSignals() {
    // The process ends straight after the put-back, and its end puts back
    // every signal's handling: what is left here is that our handler,
    // with none to hand the signal to, does what the saved handling did.
    for (auto& handler : handlers) handler.store(nullptr);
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
    setMaskKeepingParked(before);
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
    setDefault(signo);
    changeMask(SIG_UNBLOCK, bitOf(signo));
    ::raise(signo);
    ::_exit(128 + signo);  // the default action of this signal does not end a process
}
