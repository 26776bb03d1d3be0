// What the compiler gives the run time, declared once: the return address,
// the mark of a function that is never inlined, and the full product of
// two 64-bit numbers. Nothing here depends on the operating system.
#pragma once

#include <cstdint>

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

// The mark of zeroed data that the linker places after all other zeroed
// data, the C library's included: a large area that a run touches only at
// its start then shares its first page with theirs. An ELF linker puts a
// section its script does not name (".sbss" is in none of Linux's
// scripts) after the ones it does; the name makes it take no room in the
// file.
#if defined(__ELF__) && !defined(_MSC_VER)
#define FASTIKAL_LAST_ZEROED_DATA [[gnu::section(".sbss.fastikal")]]
#else
#define FASTIKAL_LAST_ZEROED_DATA
#endif

// The mark of the one small object that starts the writable data on a
// page of its own. The linker otherwise starts the data at the offset
// within its page where the code ends, so a change of the code's size
// moved the data, the zeroed data and the data area within their pages
// and could put what a run writes across one more page boundary: a page
// fault in every run. ".data.rel.ro" comes first among the writable
// sections in Linux's linker scripts, and a static program puts nothing
// else there; `retain` keeps the unreferenced object from the linker's
// collection of unused sections.
#if defined(__ELF__) && !defined(_MSC_VER)
#define FASTIKAL_DATA_PAGE_START [[gnu::section(".data.rel.ro.fastikal"), gnu::aligned(4096), gnu::used, gnu::retain]]
#else
#define FASTIKAL_DATA_PAGE_START
#endif

// The full 128-bit product of two 64-bit numbers, in two halves.
struct WideProduct {
    std::uint64_t high;
    std::uint64_t low;
};

// From 32-bit pieces: what wideProduct falls back on where the compiler has
// no 128-bit integer (declared for every compiler, so tests can hold it to
// the compiler's own).
constexpr WideProduct wideProductFromPieces(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t aLow = a & 0xFFFFFFFFu;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + (lowHigh & 0xFFFFFFFFu);
    return {aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

constexpr WideProduct wideProduct(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;  // NOLINT(modernize-use-using): `using` cannot carry __extension__
    const Wide p = static_cast<Wide>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    return wideProductFromPieces(a, b);
#endif
}
