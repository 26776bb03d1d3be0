// The string space's start and state.
#include "runtime/string_space.h"

// The writable data begins on a page of its own (see compiler.h), so the
// data area's first bytes, which every run writes, keep their place
// within their page whatever the code's size.
FASTIKAL_DATA_PAGE_START constinit std::uint8_t dataPageStart = 1;

std::size_t StringSpace::freeBytes() {
    std::size_t live = 0;
    for (std::size_t at = 0; at < data.top;) {
        const BlockHeader h = readHeader(at);
        if (h.owner != nullptr) live += kHeaderBytes + h.size;
        at += kHeaderBytes + h.size;
    }
    return kStringSpaceBytes - live;
}

void StringSpace::reclaim() {
    std::size_t from = 0;
    std::size_t to = 0;
    while (from < data.top) {
        BlockHeader h = readHeader(from);
        const std::size_t blockBytes = kHeaderBytes + h.size;
        if (h.owner != nullptr) {
            if (h.owner->offset != from + kHeaderBytes || h.owner->length != h.size) {
                raiseRunTimeError(error_numbers::kStringSpaceCorrupt);
            }
            if (to != from) std::memmove(area.strings + to, area.strings + from, blockBytes);
            h.owner->offset = static_cast<std::uint16_t>(to + kHeaderBytes);
            to += blockBytes;
        }
        from += blockBytes;
    }
    data.top = to;
}

void setUpStringSpace() { StringSpace::reset(); }

void releaseTemporaries() noexcept {
    // freeSlot passes over slots that are not in use, so the sweep needs no list of the live ones.
    for (int i = 0; i < kMaxTemporaries; ++i) StringSpace::freeSlot(i, true);
}

std::size_t stringSpaceFreeBytes() noexcept { return StringSpace::freeBytes(); }

int liveTemporaries() noexcept { return StringSpace::liveTemporaries(); }
