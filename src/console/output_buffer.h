// Bytes on their way to one descriptor, written in blocks; the copy is
// inline, since every byte of output passes through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A failed write is kept until the next flush, which reports it; bytes
// after it are dropped.
class OutputBuffer {
public:
    void reset(int fd);
    int fd() const { return fd_; }
    void put(std::uint8_t b) {
        if (count_ == sizeof bytes_) drain();
        bytes_[count_++] = b;
    }
    void put(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            if (count_ == sizeof bytes_) drain();
            const std::size_t n = std::min(count, sizeof bytes_ - count_);
            std::memcpy(bytes_ + count_, bytes, n);
            count_ += n;
            bytes += n;
            count -= n;
        }
    }
    void put(std::string_view s) { put(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    // A non-negative number in decimal.
    void putNumber(int n);
    // Writes what is waiting; a failure waits for the next flush.
    void push() { drain(); }
    // A line ended at `place` (the statement that ended it) and waits in
    // the buffer; the first such place is kept until the next flush.
    void lineEnded(const void* place) {
        if (!linesWaiting_) firstLinePlace_ = place;
        linesWaiting_ = true;
    }
    bool linesWaiting() const { return linesWaiting_; }
    const void* firstLinePlace() const { return firstLinePlace_; }
    // Raises the error of the first write that failed since the last flush.
    void flushOrRaise();
    // Returns 0, or the code of the first write that failed since the last flush.
    int flush() {
        drain();
        linesWaiting_ = false;
        const int f = failure_;
        failure_ = 0;
        return f;
    }

private:
    void drain();
    int fd_ = -1;
    std::uint8_t bytes_[1024];
    std::size_t count_ = 0;
    int failure_ = 0;
    bool linesWaiting_ = false;
    const void* firstLinePlace_ = nullptr;
};
