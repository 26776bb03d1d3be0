/*
 * Turns error numbers into message text, report bytes and an exit status, and ends the program
 * when an error is raised. A failed write enters through raiseWriteFailure, which maps the host's
 * code to a WriteFailure, then to an error number, and passes that to raiseRunTimeError. There the
 * number goes to the installed reporter, if there is one, and then decides the status given to
 * terminate. The reporter pointer is the one piece of mutable state, so it has to be installed
 * before the first error that should be shown. formatReport and errorMessage work apart from that
 * path, on what their caller passes.
 */
#include "runtime/errors.h"

#include "os/host.h"
#include "runtime/run_time_error.h"

namespace {

struct Message {
    std::uint16_t number;
    std::string_view text;
};

using errors::numbered;

// The messages; the errors that the run time raises by their names. The
// numbered errors without a name, and Out of stack space, are raised by
// nothing in this program: their texts are kept so that every number that
// has a message is reported with it, whoever raises it.
constexpr Message kMessages[] = {
    {numbered(2), "Syntax error"},
    {numbered(3), "RETURN without GOSUB"},
    {numbered(4), "Out of DATA"},
    {errors::kIllegalFunctionCall, "Illegal function call"},
    {errors::kOverflow, "Overflow"},
    {numbered(7), "Out of memory"},
    {numbered(9), "Subscript out of range"},
    {numbered(10), "Duplicate definition"},
    {errors::kDivisionByZero, "Division by zero"},
    {errors::kTypeMismatch, "Type mismatch"},
    {errors::kOutOfStringSpace, "Out of string space"},
    {errors::kStringFormulaTooComplex, "String formula too complex"},
    {numbered(19), "No RESUME"},
    {numbered(20), "RESUME without error"},
    {errors::kDeviceTimeout, "Device timeout"},
    {errors::kDeviceFault, "Device fault"},
    {errors::kOutOfPaper, "Out of paper"},
    {numbered(39), "CASE ELSE expected"},
    {numbered(40), "Variable required"},
    {numbered(50), "FIELD overflow"},
    {numbered(51), "Internal error"},
    {numbered(52), "Bad file name or number"},
    {numbered(53), "File not found"},
    {numbered(54), "Bad file mode"},
    {numbered(55), "File already open"},
    {numbered(56), "FIELD statement active"},
    {errors::kDeviceIoError, "Device I/O error"},
    {numbered(58), "File already exists"},
    {numbered(59), "Bad record length"},
    {errors::kDiskFull, "Disk full"},
    {numbered(62), "Input past end of file"},
    {numbered(63), "Bad record number"},
    {numbered(64), "Bad file name"},
    {numbered(67), "Too many files"},
    {errors::kDeviceUnavailable, "Device unavailable"},
    {numbered(69), "Communication-buffer overflow"},
    {errors::kPermissionDenied, "Permission denied"},
    {errors::kDiskNotReady, "Disk not ready"},
    {errors::kDiskMediaError, "Disk-media error"},
    {numbered(73), "Advanced feature unavailable"},
    {numbered(74), "Rename across disks"},
    {numbered(75), "Path/File access error"},
    {numbered(76), "Path not found"},
    {numbered(255), "Unprintable error"},
    {errors::kStringSpaceCorrupt, "String space corrupt"},
    {errors::kOutOfStackSpace, "Out of stack space"},
    {errors::kRequiresNewerSystem, "Requires DOS 2.10 or later"},
    {errors::kInitializationError, "Error during run-time initialization"},
    {errors::kStartupOutOfMemory, "Out of memory"},
};

constexpr std::string_view kUnprintable = "Unprintable error";
constexpr std::string_view kIn = " in ";
constexpr std::string_view kLine = "line ";
constexpr std::string_view kNoLineNumber = "No line number in ";
constexpr std::string_view kModule = "module ";
constexpr std::string_view kModuleName = "FASTIKAL";
constexpr std::string_view kAtAddress = " at address ";

constexpr std::uint16_t kNoLineTextBelow = 0x9400;
constexpr std::uint16_t kNoLocationFrom = 0x9800;

// The common lead, then the code's own text with its line ends.
constexpr std::string_view kLowLevelTexts[] = {
    "\r\nrun-time error R6000\r\n- stack overflow\r\n",
    "\r\nrun-time error R6002\r\n- floating point not loaded\r\n",
    "\r\nrun-time error R6003\r\n- integer divide by 0\r\n",
};

// Appends to the caller's fixed buffer and drops whatever no longer fits, so count() never exceeds
// kReportBytes. No terminating zero is written; the count alone marks the end.
class ReportWriter {
public:
    explicit ReportWriter(char (&out)[kReportBytes]) : out_(out) {}
    void put(std::string_view s) {
        for (char c : s) {
            if (n_ < kReportBytes) out_[n_++] = c;
        }
    }
    // Fills the digits from the right, lowest four bits first, and keeps leading zeros: 0x2F gives
    // "002F". Bits above the lowest 16 are ignored.
    void putHex16(unsigned value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char four[4];
        for (int i = 3; i >= 0; --i, value >>= 4) four[i] = kDigits[value & 0xF];
        put(std::string_view(four, 4));
    }
    std::size_t count() const { return n_; }

private:
    char (&out_)[kReportBytes];
    std::size_t n_ = 0;
};

}  // namespace

// Compares complete codes, base included, so a bare 6 has to go through numbered() first. The
// returned view points at a string literal and stays valid for the whole run.
std::string_view errorMessage(std::uint16_t number) {
    for (const Message& m : kMessages) {
        if (m.number == number) return m.text;
    }
    return kUnprintable;
}

// With the longest message in the table (36 characters) the report takes 103 bytes, so it fits in
// kReportBytes; longer texts added later would be cut at the end without notice.
std::size_t formatReport(std::uint16_t number, std::uintptr_t placeOffset, char (&out)[kReportBytes]) {
    ReportWriter w(out);
    w.put("\r\n");
    w.put(errorMessage(number));
    if (number < kNoLocationFrom) {
        // The module has a line-number table that lists no lines.
        if (number < kNoLineTextBelow) {
            w.put(kIn);
            w.put(kLine);
            w.put(kNoLineNumber);
        }
        w.put(kModule);
        w.put(kModuleName);
        w.put(kAtAddress);
        // High half, then low half: an offset of 0x12345 prints as "0001:2345". Bits above the
        // lowest 32 are not shown.
        w.putHex16(static_cast<unsigned>((placeOffset >> 16) & 0xFFFF));
        w.put(":");
        w.putHex16(static_cast<unsigned>(placeOffset & 0xFFFF));
    }
    w.put("\r\n");
    return w.count();
}

std::uintptr_t offsetInImage(const void* place) {
    if (place == nullptr) return 0;
    // Subtracted as integers, because pointer subtraction is defined only within one array.
    return reinterpret_cast<std::uintptr_t>(place) - reinterpret_cast<std::uintptr_t>(imageStart());
}

// The enumerator's value is the index, so kLowLevelTexts must keep the order of LowLevelFailure.
std::string_view lowLevelFailureText(LowLevelFailure failure) { return kLowLevelTexts[static_cast<int>(failure)]; }

int exitStatusFor(std::uint16_t number) {
    // numbered(6) gives 6. numbered(0) is excluded because its status would be 0, which means
    // success; numbered(255) gives the same status as kFatalStatus.
    if (number > numbered(0) && number <= numbered(255)) return number - errors::kNumberedBase;
    return kFatalStatus;
}

std::uint16_t writeFailureError(WriteFailure failure) {
    switch (failure) {
        case WriteFailure::diskFull:
            return errors::kDiskFull;
        case WriteFailure::permissionDenied:
            return errors::kPermissionDenied;
        case WriteFailure::deviceUnavailable:
            return errors::kDeviceUnavailable;
        case WriteFailure::deviceFault:
            return errors::kDeviceFault;
        case WriteFailure::deviceTimeout:
            return errors::kDeviceTimeout;
        case WriteFailure::outOfPaper:
            return errors::kOutOfPaper;
        case WriteFailure::diskNotReady:
            return errors::kDiskNotReady;
        case WriteFailure::diskMedia:
            return errors::kDiskMediaError;
        case WriteFailure::interrupted:
            return errors::kBreak;
        case WriteFailure::deviceIo:
            break;
    }
    // Reached by deviceIo, and by a value outside the enumeration.
    return errors::kDeviceIoError;
}

namespace {
// Null until installation; raising an error then ends the program without a report.
RunTimeErrorReporter reporter = nullptr;
}

void installRunTimeErrorReporter(RunTimeErrorReporter r) { reporter = r; }

// Callers such as checked() in extended.cpp have no return statement after this call, so it must
// not return to them.
void raiseRunTimeError(std::uint16_t number) {
    // Must come before both uses below: a bare 6 left as it is would end with status 255 instead
    // of 6.
    if (number < errors::kNumberedBase) number = numbered(number);
    if (reporter != nullptr) reporter(number, ServiceEntry::failingPlace());
    // No console to report on: the status still says what happened.
    operatingSystem().terminate(exitStatusFor(number));
}

void raiseWriteFailure(int code) { raiseRunTimeError(writeFailureError(operatingSystem().kindOfFailure(code))); }
