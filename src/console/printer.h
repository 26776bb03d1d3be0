// The printer that Ctrl-P's echo writes to.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/output_buffer.h"

// Opened at the first byte that is really echoed: a request alone opens
// nothing, so Ctrl-P with output redirected (where nothing is echoed)
// changes nothing.
class PrinterOutput {
public:
    // Not open, nothing waiting.
    void reset() {
        buffer_.reset(-1);
        openFd_.store(-1);
    }
    // Opening it may raise 57 when it cannot be opened.
    void put(std::uint8_t b) {
        if (buffer_.fd() < 0) open();
        buffer_.put(b);
    }
    void put(std::string_view s) {
        if (buffer_.fd() < 0) open();
        buffer_.put(s);
    }
    // As OutputBuffer's; nothing to do while it is not open.
    void flushOrRaise() {
        if (buffer_.fd() >= 0) buffer_.flushOrRaise();
    }
    int flush() { return buffer_.fd() >= 0 ? buffer_.flush() : 0; }
    // A step of the ending: closes the device if it was opened.
    // Async-signal-safe.
    void close();

private:
    void open();
    OutputBuffer buffer_;
    std::atomic<int> openFd_{-1};  // read at signal time
};

// The run's one printer.
PrinterOutput& printer();
