// The string space: the data area's layout, its blocks and the
// temporaries' slots. Only the text types and the text operations use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/os.h"
#include "runtime/compiler.h"
#include "runtime/run_time_error.h"
#include "runtime/text.h"

class StringSpace {
    // Each stored text is a block: a header naming the descriptor that owns it
    // (null once released) and the byte count, then the bytes. Headers are read
    // and written with memcpy, so blocks need no alignment.
    struct BlockHeader {
        TextDescriptor* owner;
        std::uint16_t size;
    };
    static constexpr std::size_t kHeaderBytes = sizeof(TextDescriptor*) + sizeof(std::uint16_t);

    // The run time's own data at the bottom of the data area.
    struct ProgramData {
        TextDescriptor temporaries[kMaxTemporaries];
        bool temporaryInUse[kMaxTemporaries];
        int liveTemporaries;
        std::size_t top;  // end of the used part of the string space
    };

    static constexpr std::size_t kStringSpaceBytes = kDataAreaBytes - kStackReserveBytes - sizeof(ProgramData);

    // The stack's reserve is counted out of the area but is the stack's own.
    struct DataArea {
        ProgramData data;
        std::uint8_t strings[kStringSpaceBytes];
    };
    static_assert(sizeof(DataArea) + kStackReserveBytes <= kDataAreaBytes);
    static_assert(kStringSpaceBytes > kMaxTextBytes + kHeaderBytes);
    static_assert(kStringSpaceBytes <= 0xFFFF, "offsets are 16-bit");

    FASTIKAL_LAST_ZEROED_DATA static inline DataArea area{};
    static inline ProgramData& data = area.data;

    static BlockHeader readHeader(std::size_t blockStart) {
        BlockHeader h;
        std::memcpy(&h.owner, area.strings + blockStart, sizeof h.owner);
        std::memcpy(&h.size, area.strings + blockStart + sizeof h.owner, sizeof h.size);
        return h;
    }

    static void writeHeader(std::size_t blockStart, const BlockHeader& h) {
        std::memcpy(area.strings + blockStart, &h.owner, sizeof h.owner);
        std::memcpy(area.strings + blockStart + sizeof h.owner, &h.size, sizeof h.size);
    }

public:
    // Start-up: every text gone, every slot free.
    static void reset() { data = {}; }
    static int liveTemporaries() { return data.liveTemporaries; }
    // The bytes that no live text holds, released ones included.
    static std::size_t freeBytes() {
        std::size_t live = 0;
        for (std::size_t at = 0; at < data.top;) {
            const BlockHeader h = readHeader(at);
            if (h.owner != nullptr) live += kHeaderBytes + h.size;
            at += kHeaderBytes + h.size;
        }
        return kStringSpaceBytes - live;
    }

    static TextDescriptor& slot(int i) { return data.temporaries[i]; }

    static std::uint8_t* bytesOf(const TextDescriptor& d) { return area.strings + d.offset; }

    // Moves every live text down over the released ones, checking on the way
    // that each block's owner still points at it.
    static void reclaim() {
        std::size_t from = 0;
        std::size_t to = 0;
        while (from < data.top) {
            BlockHeader h = readHeader(from);
            const std::size_t blockBytes = kHeaderBytes + h.size;
            if (h.owner != nullptr) {
                if (h.owner->offset != from + kHeaderBytes || h.owner->length != h.size) {
                    raiseRunTimeError(errors::kStringSpaceCorrupt);
                }
                if (to != from) std::memmove(area.strings + to, area.strings + from, blockBytes);
                h.owner->offset = static_cast<std::uint16_t>(to + kHeaderBytes);
                to += blockBytes;
            }
            from += blockBytes;
        }
        data.top = to;
    }

    // Makes sure `bytes` more can be taken at the top; raises 14 when even a
    // reclaim does not make them fit.
    static void makeRoom(std::size_t bytes) {
        if (data.top + bytes <= kStringSpaceBytes) return;
        reclaim();
        if (data.top + bytes > kStringSpaceBytes) raiseRunTimeError(errors::kOutOfStringSpace);
    }

    // A new block for `owner` at the top; the caller fills the bytes. An
    // empty text takes no storage.
    static void allocate(TextDescriptor& owner, std::size_t n) {
        if (n == 0) {
            owner = {};
            return;
        }
        makeRoom(kHeaderBytes + n);
        const std::size_t blockStart = data.top;
        writeHeader(blockStart, {&owner, static_cast<std::uint16_t>(n)});
        data.top += kHeaderBytes + n;
        owner.length = static_cast<std::uint16_t>(n);
        owner.offset = static_cast<std::uint16_t>(blockStart + kHeaderBytes);
    }

    // Whether `d` owns the block its offset names. Releasing anything else
    // would write over another text, so release checks first.
    static bool ownsBlock(const TextDescriptor& d) {
        if (d.length == 0 || d.offset < kHeaderBytes || d.offset + std::size_t{d.length} > data.top) return false;
        const BlockHeader h = readHeader(d.offset - kHeaderBytes);
        return h.owner == &d && h.size == d.length;
    }

    static void release(TextDescriptor& d) {
        if (ownsBlock(d)) {
            const std::size_t blockStart = d.offset - kHeaderBytes;
            writeHeader(blockStart, {nullptr, d.length});
            if (d.offset + std::size_t{d.length} == data.top) data.top = blockStart;
        }
        d = {};
    }

    // `to` takes over the block of `from` without a copy.
    static void handOver(TextDescriptor& to, TextDescriptor& from) {
        if (ownsBlock(from)) {
            writeHeader(from.offset - kHeaderBytes, {&to, from.length});
            to = from;
        } else {
            to = {};
        }
        from = {};
    }

    static bool isLastBlock(const TextDescriptor& d) {
        return ownsBlock(d) && d.offset + std::size_t{d.length} == data.top;
    }

    // Grows the last block by `extra` bytes; the caller fills them.
    static void growLastBlock(TextDescriptor& d, std::size_t extra) {
        makeRoom(extra);  // a reclaim keeps the order, so `d` stays last
        d.length = static_cast<std::uint16_t>(d.length + extra);
        writeHeader(d.offset - kHeaderBytes, {&d, d.length});
        data.top += extra;
    }

    static void requireTemporarySlot() {
        if (data.liveTemporaries >= kMaxTemporaries) raiseRunTimeError(errors::kStringFormulaTooComplex);
    }

    // A new temporary of `n` bytes, to be filled by the caller.
    static int newTemporary(std::size_t n) {
        requireTemporarySlot();
        int i = 0;
        while (data.temporaryInUse[i]) ++i;
        allocate(slot(i), n);
        data.temporaryInUse[i] = true;
        ++data.liveTemporaries;
        return i;
    }

    // Gives up the slot; with `releaseBytes` its block too.
    static void freeSlot(int i, bool releaseBytes) {
        if (i < 0 || !data.temporaryInUse[i]) return;
        if (releaseBytes) {
            release(slot(i));
        } else {
            slot(i) = {};
        }
        data.temporaryInUse[i] = false;
        --data.liveTemporaries;
    }

    static TempText temporary(int i) { return TempText(i); }
    static int slotOf(const TextSource& source) { return source.slot_; }

    static int takeSlot(TextSource& source) {
        const int i = source.slot_;
        source.slot_ = -1;
        return i;
    }

    static int takeSlot(TempText& temporary) {
        const int i = temporary.slot_;
        temporary.slot_ = -1;
        return i;
    }
};
