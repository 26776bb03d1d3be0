/*
 * Gathered bytes reach the descriptor only through drain, when put finds the block full or push or
 * flush asks.
 */
#include "console/output_buffer.h"

#include "os/os.h"
#include "runtime/decimal_digits.h"
#include "runtime/run_time_error.h"

void OutputBuffer::reset(int fd) {
    fd_ = fd;
    count_ = 0;
    failure_ = 0;
    linesWaiting_ = false;
}

void OutputBuffer::putNumber(int n) {
    std::uint8_t digits[20];
    // A negative n, say -5, goes out as 0; cast directly it would become a 20-digit number.
    const std::uint8_t* const end = writeDecimal(digits, static_cast<std::uint64_t>(n < 0 ? 0 : n));
    for (const std::uint8_t* d = digits; d != end; ++d) put(*d);
}

void OutputBuffer::flushOrRaise() {
    if (const int code = flush(); code != 0) raiseWriteFailure(code);
}

void OutputBuffer::drain() {
    if (failure_ == 0 && count_ > 0) failure_ = operatingSystem().writeAll(fd_, bytes_, count_);
    // Emptied even after a failure: put stores right after draining and needs the room.
    count_ = 0;
}
