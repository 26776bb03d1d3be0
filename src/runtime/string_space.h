// The string space: the data area's layout, its blocks and the
// temporaries' slots, which it knows by number. Only the text types and
// the text operations (text.h) use it; it knows nothing of them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/os.h"
#include "runtime/compiler.h"
#include "runtime/run_time_error.h"

constexpr std::size_t kMaxTextBytes = 32767;
constexpr int kMaxTemporaries = 20;
// The top of the data area, kept for the stack: the string space is what
// is left below it, and start-up ends the run when the system grants no
// more than this.
constexpr std::size_t kStackReserveBytes = 2 * 1024;

// Where a text's bytes are: `length` bytes from `offset` in the string space.
// The string space keeps a pointer back to the descriptor beside the bytes,
// which is how the reclaim finds and checks the owner of every stored text.
struct TextDescriptor {
    std::uint16_t length = 0;
    std::uint16_t offset = 0;
};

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
        std::uint32_t temporariesInUse;  // bit i for slot i: a free one found in one step
        std::size_t top;                 // end of the used part of the string space
    };

    static constexpr std::uint32_t kEverySlot = (std::uint32_t{1} << kMaxTemporaries) - 1;
    static_assert(kMaxTemporaries < 32);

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
        writeOwner(blockStart, h.owner);
        std::memcpy(area.strings + blockStart + sizeof h.owner, &h.size, sizeof h.size);
    }

    static void writeOwner(std::size_t blockStart, TextDescriptor* owner) {
        std::memcpy(area.strings + blockStart, &owner, sizeof owner);
    }

    // Gives up the block of a descriptor that the string space alone
    // writes (a temporary's slot, a scratch copy), so that it owns its
    // block whenever it has one: nothing to check first.
    static void releaseOwnBlock(TextDescriptor& d) {
        if (d.length != 0) {
            const std::size_t blockStart = d.offset - kHeaderBytes;
            writeOwner(blockStart, nullptr);
            if (d.offset + std::size_t{d.length} == data.top) data.top = blockStart;
        }
        d = {};
    }

public:
    // Start-up: every text gone, every slot free.
    static void reset() { data = {}; }
    static int liveTemporaries() { return std::popcount(data.temporariesInUse); }
    // The bytes that no live text holds, released ones included.
    static std::size_t freeBytes();

    static TextDescriptor& slot(int i) { return data.temporaries[i]; }

    static std::uint8_t* bytesOf(const TextDescriptor& d) { return area.strings + d.offset; }

    // Moves every live text down over the released ones, checking on the way
    // that each block's owner still points at it. Out of line, so that the
    // allocation that may need it stays small enough to be made inline.
    static void reclaim();

    // Makes sure `bytes` more can be taken at the top; raises 14 when even a
    // reclaim does not make them fit.
    static void makeRoom(std::size_t bytes) {
        if (data.top + bytes <= kStringSpaceBytes) return;
        reclaim();
        if (data.top + bytes > kStringSpaceBytes) raiseRunTimeError(error_numbers::kOutOfStringSpace);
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

    // `to` takes over the block of a slot or a scratch copy, which owns it.
    static void handOverOwnBlock(TextDescriptor& to, TextDescriptor& from) {
        if (from.length != 0) writeOwner(from.offset - kHeaderBytes, &to);
        to = from;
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
        if (data.temporariesInUse == kEverySlot) raiseRunTimeError(error_numbers::kStringFormulaTooComplex);
    }

    // A new temporary of `n` bytes, to be filled by the caller.
    static int newTemporary(std::size_t n) {
        requireTemporarySlot();
        const int i = std::countr_one(data.temporariesInUse);
        allocate(slot(i), n);
        data.temporariesInUse |= std::uint32_t{1} << i;
        return i;
    }

    // Gives up the slot; with `releaseBytes` its block too.
    static void freeSlot(int i, bool releaseBytes) {
        if (i < 0 || (data.temporariesInUse & (std::uint32_t{1} << i)) == 0) return;
        if (releaseBytes) {
            releaseOwnBlock(slot(i));
        } else {
            slot(i) = {};
        }
        data.temporariesInUse &= ~(std::uint32_t{1} << i);
    }
};

// Start-up: an empty string space in the rest of the data area, no
// temporaries. The area is fixed in size, so this cannot fail.
void setUpStringSpace();
// Releases every temporary (before an error is reported).
void releaseTemporaries() noexcept;
// Bytes the string space can still give out after a reclaim, and the number
// of live temporaries; for tests and benchmarks.
std::size_t stringSpaceFreeBytes() noexcept;
int liveTemporaries() noexcept;
