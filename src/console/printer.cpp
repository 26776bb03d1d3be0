#include "console/printer.h"

#include "os/os.h"
#include "runtime/run_time_error.h"

namespace {
PrinterOutput printerOutput;
}  // namespace

// A device is never created: a missing one is an error like any failed
// open. A file that the user named may be.
void PrinterOutput::open() {
    const int fd = operatingSystem().openPrinter();
    if (fd < 0) raiseRunTimeError(error_numbers::kDeviceIoError);
    buffer_.reset(fd);
    openFd_.store(fd);
}

void PrinterOutput::close() {
    const int fd = openFd_.exchange(-1);
    if (fd >= 0) operatingSystem().closeFile(fd);
}

PrinterOutput& printer() { return printerOutput; }
