// The C library's errno codes sorted into the failures the run time
// reports: portable C++ (<cerrno>), for any layer whose failure codes are
// errno values: the fake layer's, and those of a layer over the C library.
#pragma once

#include "os/os.h"

// What an errno from a failed write or open means for the report.
WriteFailure writeFailureOfErrno(int code);
