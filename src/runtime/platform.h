// What differs from one platform or compiler to the next, declared once.
// Each platform's own sources define these; the build chooses them, so the
// shared code never asks which platform it is on.
#pragma once

#include "runtime/os.h"

// The operating-system layer of the platform the program was built for,
// made from what main was given. Called once, at the start.
OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp);

// The standard printer, for printer echo when FASTIKAL_PRINTER names none:
// a device, which is opened only if it exists.
const char* defaultPrinterPath();

// The first byte of the program's image as loaded (the object format's own
// symbol), so that a code address can be counted from it.
const char* imageStart();

// The address that the current function returns to: the caller's place;
// and the mark of a function that is never inlined, so that this address
// is the place of a call in its caller.
#if defined(_MSC_VER)
#include <intrin.h>
#define FASTIKAL_RETURN_ADDRESS() _ReturnAddress()
#define FASTIKAL_OUT_OF_LINE __declspec(noinline)
#else
#define FASTIKAL_RETURN_ADDRESS() __builtin_return_address(0)
#define FASTIKAL_OUT_OF_LINE [[gnu::noinline]]
#endif
