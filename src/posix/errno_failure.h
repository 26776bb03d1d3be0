// The C library's errno codes sorted into the failures the run time
// reports: the POSIX layer's own codes, and the fake layer's on every
// platform (built into the fake where the platform's layer is another).
#pragma once

#include "os/os.h"

// What an errno from a failed write or open means for the report.
WriteFailure writeFailureOfErrno(int code);
