/*
 * Turns an error number into the text of its report and into the way the process ends. A failure
 * raised anywhere goes through raiseRunTimeError, which brings the number into its based form,
 * hands it with the failing place to the installed reporter, and then ends the program through
 * leaveProgram. Failed writes take the same road after their system code has been mapped to an
 * error number. The formatting functions keep no state and write only to the caller's buffer; the
 * two installed function pointers are the shared state, and they have to be set before an error
 * can be reported or the put-back run.
 */
#include "runtime/errors.h"

#include "os/host.h"
#include "runtime/run_time_error.h"

namespace {

// One row of the table. The text views string literals, so the view that errorMessage returns
// stays valid for the whole run.
struct Message {
    // Held in the form that raiseRunTimeError passes on, with the base already added; a lookup by
    // the plain number does not add it.
    std::uint16_t number;
    std::string_view text;
};

using error_numbers::numbered;

// The messages; the errors that the run time raises by their names. The
// numbered errors without a name, and Out of stack space, are raised by
// nothing in this program: their texts are kept so that every number that
// has a message is reported with it, whoever raises it.
constexpr Message kMessages[] = {
    {numbered(2), "Syntax error"},
    {numbered(3), "RETURN without GOSUB"},
    {numbered(4), "Out of DATA"},
    {error_numbers::kIllegalFunctionCall, "Illegal function call"},
    {error_numbers::kOverflow, "Overflow"},
    {numbered(7), "Out of memory"},
    {numbered(9), "Subscript out of range"},
    {numbered(10), "Duplicate definition"},
    {error_numbers::kDivisionByZero, "Division by zero"},
    {error_numbers::kTypeMismatch, "Type mismatch"},
    {error_numbers::kOutOfStringSpace, "Out of string space"},
    {error_numbers::kStringFormulaTooComplex, "String formula too complex"},
    {numbered(19), "No RESUME"},
    {numbered(20), "RESUME without error"},
    {error_numbers::kDeviceTimeout, "Device timeout"},
    {error_numbers::kDeviceFault, "Device fault"},
    {error_numbers::kOutOfPaper, "Out of paper"},
    {numbered(39), "CASE ELSE expected"},
    {numbered(40), "Variable required"},
    {numbered(50), "FIELD overflow"},
    {numbered(51), "Internal error"},
    {numbered(52), "Bad file name or number"},
    {numbered(53), "File not found"},
    {numbered(54), "Bad file mode"},
    {numbered(55), "File already open"},
    {numbered(56), "FIELD statement active"},
    {error_numbers::kDeviceIoError, "Device I/O error"},
    {numbered(58), "File already exists"},
    {numbered(59), "Bad record length"},
    {error_numbers::kDiskFull, "Disk full"},
    {numbered(62), "Input past end of file"},
    {numbered(63), "Bad record number"},
    {numbered(64), "Bad file name"},
    {numbered(67), "Too many files"},
    {error_numbers::kDeviceUnavailable, "Device unavailable"},
    {numbered(69), "Communication-buffer overflow"},
    {error_numbers::kPermissionDenied, "Permission denied"},
    {error_numbers::kDiskNotReady, "Disk not ready"},
    {error_numbers::kDiskMediaError, "Disk-media error"},
    {numbered(73), "Advanced feature unavailable"},
    {numbered(74), "Rename across disks"},
    {numbered(75), "Path/File access error"},
    {numbered(76), "Path not found"},
    {numbered(255), "Unprintable error"},
    {error_numbers::kStringSpaceCorrupt, "String space corrupt"},
    {error_numbers::kOutOfStackSpace, "Out of stack space"},
    {error_numbers::kRequiresNewerSystem, "Requires DOS 2.10 or later"},
    {error_numbers::kInitializationError, "Error during run-time initialization"},
    {error_numbers::kStartupOutOfMemory, "Out of memory"},
};

constexpr std::string_view kUnprintable = "Unprintable error";
constexpr std::string_view kIn = " in ";
constexpr std::string_view kLine = "line ";
constexpr std::string_view kNoLineNumber = "No line number in ";
constexpr std::string_view kModule = "module ";
constexpr std::string_view kModuleName = "FASTIKAL";
constexpr std::string_view kAtAddress = " at address ";

constexpr std::uint16_t kNoLineTextBelow = 0x9400;
// From this number on, the report is the message alone between its two line ends, and the place is
// not printed.
constexpr std::uint16_t kNoLocationFrom = 0x9800;

// The common lead, then the code's own text with its line ends.
constexpr std::string_view kLowLevelTexts[] = {
    "\r\nrun-time error R6000\r\n- stack overflow\r\n",
    "\r\nrun-time error R6002\r\n- floating point not loaded\r\n",
    "\r\nrun-time error R6003\r\n- integer divide by 0\r\n",
};

// Appends to the caller's array, which must outlive the writer. Bytes past kReportBytes are
// dropped silently, and no terminating zero is written, so count() is the only mark of the end.
// The longest report the table gives is 103 bytes, well within the 160.
class ReportWriter {
public:
    explicit ReportWriter(char (&out)[kReportBytes]) : out_(out) {}
    void put(std::string_view s) {
        for (char c : s) {
            if (n_ < kReportBytes) out_[n_++] = c;
        }
    }
    void putHex16(unsigned value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char four[4];
        // Filled from the last digit back, since the lowest four bits come off first: 0x2F gives
        // "002F". Bits above the sixteenth are ignored.
        for (int i = 3; i >= 0; --i, value >>= 4) four[i] = kDigits[value & 0xF];
        put(std::string_view(four, 4));
    }
    std::size_t count() const { return n_; }

private:
    char (&out_)[kReportBytes];
    std::size_t n_ = 0;
};

}  // namespace

std::string_view errorMessage(std::uint16_t number) {
    for (const Message& m : kMessages) {
        if (m.number == number) return m.text;
    }
    return kUnprintable;
}

// Expects a based number, as errorMessage does.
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
        // The offset is split into its upper and lower 16 bits, so 0x12345 prints as "0001:2345";
        // anything above 32 bits is not shown.
        w.putHex16(static_cast<unsigned>((placeOffset >> 16) & 0xFFFF));
        w.put(":");
        w.putHex16(static_cast<unsigned>(placeOffset & 0xFFFF));
    }
    w.put("\r\n");
    return w.count();
}

std::uintptr_t offsetInImage(const void* place) {
    // Without this test a null place would wrap round to a huge offset.
    if (place == nullptr) return 0;
    return reinterpret_cast<std::uintptr_t>(place) - reinterpret_cast<std::uintptr_t>(imageStart());
}

// The enumerator's value is the index, so kLowLevelTexts must keep the order of LowLevelFailure,
// and a new enumerator needs its text at the same position.
std::string_view lowLevelFailureText(LowLevelFailure failure) { return kLowLevelTexts[static_cast<int>(failure)]; }

int exitStatusFor(std::uint16_t number) {
    // numbered(11) ends with status 11. numbered(0) and numbers beyond numbered(255) get
    // kFatalStatus, which is also what numbered(255) yields.
    if (number > numbered(0) && number <= numbered(255)) return number - error_numbers::kNumberedBase;
    return kFatalStatus;
}

// There is no default case: deviceIo, and a value that matches no enumerator, reach the return
// after the switch.
std::uint16_t writeFailureError(WriteFailure failure) {
    switch (failure) {
        case WriteFailure::diskFull:
            return error_numbers::kDiskFull;
        case WriteFailure::permissionDenied:
            return error_numbers::kPermissionDenied;
        case WriteFailure::deviceUnavailable:
            return error_numbers::kDeviceUnavailable;
        case WriteFailure::deviceFault:
            return error_numbers::kDeviceFault;
        case WriteFailure::deviceTimeout:
            return error_numbers::kDeviceTimeout;
        case WriteFailure::outOfPaper:
            return error_numbers::kOutOfPaper;
        case WriteFailure::diskNotReady:
            return error_numbers::kDiskNotReady;
        case WriteFailure::diskMedia:
            return error_numbers::kDiskMediaError;
        case WriteFailure::interrupted:
            return error_numbers::kBreak;
        case WriteFailure::deviceIo:
            break;
    }
    return error_numbers::kDeviceIoError;
}

namespace {
// Both set at start-up, before any handler that reads them is installed.
RunTimeErrorReporter reporter = nullptr;
PutBack installedPutBack = nullptr;
}  // namespace

void installRunTimeErrorReporter(RunTimeErrorReporter r) { reporter = r; }
void installPutBack(PutBack putBack) { installedPutBack = putBack; }

void leaveProgram(ProcessEnd end) {
    // Runs before either way of ending, because nothing of this program runs once the process is
    // gone.
    if (installedPutBack != nullptr) installedPutBack();
    if (end.signalled) operatingSystem().endBySignal(end.signal);
    operatingSystem().terminate(end.status);
}

void raiseRunTimeError(std::uint16_t number) {
    // Callers may pass a plain number: 11 becomes numbered(11) here, so the reporter and
    // exitStatusFor see only the based form.
    if (number < error_numbers::kNumberedBase) number = numbered(number);
    // Should the reporter return, control goes on to leaveProgram, so the caller is not resumed
    // with a failed operation.
    if (reporter != nullptr) reporter(number, ServiceEntry::failingPlace());
    // No console to report on: the status still says what happened.
    leaveProgram(ProcessEnd::withStatus(exitStatusFor(number)));
}

void raiseWriteFailure(int code) { raiseRunTimeError(writeFailureError(operatingSystem().kindOfFailure(code))); }
