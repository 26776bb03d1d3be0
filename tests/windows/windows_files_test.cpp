// The Windows layer's write failures: each system error code is the
// device error that the run time reports for it.
#include <windows.h>

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "windows/windows_os.h"

namespace {

TEST(WindowsLayer, EachWriteFailureRaisesItsDeviceError) {
    const struct {
        int code;
        int error;
    } cases[] = {
        {ERROR_NOT_READY, 24},
        {ERROR_NOT_READY | kApplicationErrorBit, 71},  // a disk, not a character device
        {ERROR_WRITE_FAULT, 25},
        {ERROR_GEN_FAILURE, 25},
        {ERROR_OUT_OF_PAPER, 27},
        {ERROR_BAD_UNIT, 68},
        {ERROR_DEV_NOT_EXIST, 68},
        {ERROR_WRITE_PROTECT, 70},
        {ERROR_SHARING_VIOLATION, 70},
        {ERROR_LOCK_VIOLATION, 70},
        {ERROR_ACCESS_DENIED, 70},
        {ERROR_DISK_FULL, 61},
        {ERROR_HANDLE_DISK_FULL, 61},
        {ERROR_UNRECOGNIZED_MEDIA, 72},
        {ERROR_NO_DATA, 57},  // a pipe whose reader has gone
        {ERROR_INVALID_HANDLE, 57},
    };
    for (const auto& c : cases) EXPECT_EQ(writeFailureError(windowsWriteFailure(c.code)), 0x1000 + c.error) << c.code;
}

}  // namespace
