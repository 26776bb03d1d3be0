#include "console/output_buffer.h"

#include "os/os.h"
#include "runtime/run_time_error.h"

void OutputBuffer::reset(int fd) {
    fd_ = fd;
    count_ = 0;
    failure_ = 0;
    linesWaiting_ = false;
}

void OutputBuffer::putNumber(int n) {
    char digits[12];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && k < 12);
    while (k > 0) put(static_cast<std::uint8_t>(digits[--k]));
}

void OutputBuffer::flushOrRaise() {
    if (const int code = flush(); code != 0) raiseWriteFailure(code);
}

void OutputBuffer::drain() {
    if (failure_ == 0 && count_ > 0) failure_ = operatingSystem().writeAll(fd_, bytes_, count_);
    count_ = 0;
}
