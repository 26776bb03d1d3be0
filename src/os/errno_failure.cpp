/*
 * One switch sorts a positive errno value into a WriteFailure; a code still negated, as
 * openForAppend returns it, would land in deviceIo.
 */
#include "os/errno_failure.h"

#include <cerrno>

WriteFailure writeFailureOfErrno(int code) {
    switch (code) {
        case ENOSPC:
#ifdef EDQUOT  // a C library without disk quotas has no code for them
        case EDQUOT:
#endif
        case EFBIG:
            return WriteFailure::diskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return WriteFailure::permissionDenied;
        // ENXIO also comes from a non-blocking open for writing of a FIFO without a reader.
        case ENXIO:
        case ENODEV:
            return WriteFailure::deviceUnavailable;
        case EIO:
            return WriteFailure::deviceFault;
        case EINTR:
            return WriteFailure::interrupted;
        default:
            return WriteFailure::deviceIo;
    }
}
