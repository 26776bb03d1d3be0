// Run-time error numbers, the one raise, and the one door out of the program.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "runtime/compiler.h"

// Run-time error numbers (the report itself is in errors.h): numbered
// errors n (1 to 255) are held as kNumberedBase + n; the run time's own
// conditions lie at 0x8000 and above.
namespace error_numbers {
constexpr std::uint16_t kNumberedBase = 0x1000;
constexpr std::uint16_t numbered(int n) { return static_cast<std::uint16_t>(kNumberedBase + n); }

constexpr std::uint16_t kIllegalFunctionCall = numbered(5);
constexpr std::uint16_t kOverflow = numbered(6);
constexpr std::uint16_t kDivisionByZero = numbered(11);
constexpr std::uint16_t kTypeMismatch = numbered(13);
constexpr std::uint16_t kOutOfStringSpace = numbered(14);
constexpr std::uint16_t kStringFormulaTooComplex = numbered(16);
constexpr std::uint16_t kDeviceTimeout = numbered(24);
constexpr std::uint16_t kDeviceFault = numbered(25);
constexpr std::uint16_t kOutOfPaper = numbered(27);
constexpr std::uint16_t kDeviceIoError = numbered(57);
constexpr std::uint16_t kDiskFull = numbered(61);
constexpr std::uint16_t kDeviceUnavailable = numbered(68);
constexpr std::uint16_t kPermissionDenied = numbered(70);
constexpr std::uint16_t kDiskNotReady = numbered(71);
constexpr std::uint16_t kDiskMediaError = numbered(72);

constexpr std::uint16_t kBreak = 0x800D;
constexpr std::uint16_t kStringSpaceCorrupt = 0x9000;
constexpr std::uint16_t kOutOfStackSpace = 0x9007;
constexpr std::uint16_t kRequiresNewerSystem = 0x9800;
constexpr std::uint16_t kInitializationError = 0x9801;
constexpr std::uint16_t kStartupOutOfMemory = 0x9802;
}  // namespace error_numbers

// Reports the error on the console and ends the program. Never returns.
// A number below kNumberedBase is taken as the numbered error of that number.
[[noreturn]] void raiseRunTimeError(std::uint16_t number);
// Raises the error for a write that failed with the platform's `code`.
[[noreturn]] void raiseWriteFailure(int code);

// What raiseRunTimeError hands the error to, with the failing place: the
// console installs its report at start-up, so that the modules below it can
// raise without depending on it. A reporter never returns.
using RunTimeErrorReporter = void (*)(std::uint16_t number, const void* place);
void installRunTimeErrorReporter(RunTimeErrorReporter reporter);

// How the process ends: with an exit status, or by a signal's default
// action, as if the run time had never caught it.
struct ProcessEnd {
    static constexpr ProcessEnd withStatus(int status) { return {status, false, SignalKind::interrupt}; }
    static constexpr ProcessEnd bySignal(SignalKind kind) { return {0, true, kind}; }
    int status;
    bool signalled;
    SignalKind signal;
};

// The one door out: every ending (the normal end, a report, the break, lost
// output, an ending signal, a failed start-up) leaves through here, so none
// can leave the terminal as the run had set it. It puts back what start-up
// took over, then ends the process as `end` says. The door sits here, below
// the console, so that the run time's own raise reaches it too; what there
// is to put back is the console's, which installs it at start-up as it
// installs its report (before that nothing was taken over). Async-signal-safe
// as the put-back is. Never returns.
[[noreturn]] void leaveProgram(ProcessEnd end);
// The console's put-back: each step once, safe at signal time.
using PutBack = void (*)();
void installPutBack(PutBack putBack);

// Marks the place that a raise reports: the return address of the outermost
// run-time service in progress. Every public service opens with one of these,
// so a failure deep inside names the program statement that called it. The
// services and the program's steps are FASTIKAL_OUT_OF_LINE, so that no build
// (link-time optimisation included) folds a service into its caller, or a
// step into the next, and the address names the calling step.
class ServiceEntry {
public:
    explicit ServiceEntry(const void* returnAddress) noexcept {
        if (depth_++ == 0) failingPlace_ = returnAddress;
    }
    ~ServiceEntry() { --depth_; }
    ServiceEntry(const ServiceEntry&) = delete;
    ServiceEntry& operator=(const ServiceEntry&) = delete;

    static const void* failingPlace() noexcept { return failingPlace_; }
    // Whether a run-time service is in progress (a trap there is the
    // service's fault, not the program's).
    static bool inService() noexcept { return depth_ > 0; }
    static void reset() noexcept {
        depth_ = 0;
        failingPlace_ = nullptr;
    }

private:
    static inline int depth_ = 0;
    static inline const void* failingPlace_ = nullptr;
};

#define RUNTIME_SERVICE_ENTRY ServiceEntry serviceEntry_(FASTIKAL_RETURN_ADDRESS())
