#include "runtime/text.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"
#include "runtime/run_time_error.h"

namespace {

// Each stored text is a block: a header naming the descriptor that owns it
// (null once released) and the byte count, then the bytes. Headers are read
// and written with memcpy, so blocks need no alignment.
struct BlockHeader {
    TextDescriptor* owner;
    std::uint16_t size;
};
constexpr std::size_t kHeaderBytes = sizeof(TextDescriptor*) + sizeof(std::uint16_t);

// The run time's own data at the bottom of the data area.
struct ProgramData {
    TextDescriptor temporaries[kMaxTemporaries];
    bool temporaryInUse[kMaxTemporaries];
    int liveTemporaries;
    std::size_t top;  // end of the used part of the string space
};

constexpr std::size_t kStringSpaceBytes = kDataAreaBytes - kStackReserveBytes - sizeof(ProgramData);

// The stack's reserve is counted out of the area but is the stack's own.
struct DataArea {
    ProgramData data;
    std::uint8_t strings[kStringSpaceBytes];
};
static_assert(sizeof(DataArea) + kStackReserveBytes <= kDataAreaBytes);
static_assert(kStringSpaceBytes > kMaxTextBytes + kHeaderBytes);
static_assert(kStringSpaceBytes <= 0xFFFF, "offsets are 16-bit");

DataArea area;
ProgramData& data = area.data;

BlockHeader readHeader(std::size_t blockStart) {
    BlockHeader h;
    std::memcpy(&h.owner, area.strings + blockStart, sizeof h.owner);
    std::memcpy(&h.size, area.strings + blockStart + sizeof h.owner, sizeof h.size);
    return h;
}

void writeHeader(std::size_t blockStart, const BlockHeader& h) {
    std::memcpy(area.strings + blockStart, &h.owner, sizeof h.owner);
    std::memcpy(area.strings + blockStart + sizeof h.owner, &h.size, sizeof h.size);
}

}  // namespace

class StringSpace {
public:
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

// ---- Text, TempText, TextSource ------------------------------------------

Text::Text(const Text& other) { assignText(*this, other); }

Text& Text::operator=(const Text& other) {
    assignText(*this, other);
    return *this;
}

Text::~Text() { StringSpace::release(descriptor_); }

std::string_view Text::view() const noexcept {
    if (descriptor_.length == 0) return {};
    return {reinterpret_cast<const char*>(StringSpace::bytesOf(descriptor_)), descriptor_.length};
}

TempText& TempText::operator=(TempText&& other) noexcept {
    if (this != &other) {
        StringSpace::freeSlot(slot_, true);
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

TempText::~TempText() { StringSpace::freeSlot(slot_, true); }

std::uint16_t TempText::length() const noexcept { return slot_ < 0 ? 0 : StringSpace::slot(slot_).length; }

std::string_view TempText::view() const noexcept {
    if (length() == 0) return {};
    const TextDescriptor& d = StringSpace::slot(slot_);
    return {reinterpret_cast<const char*>(StringSpace::bytesOf(d)), d.length};
}

TextSource::TextSource(TempText&& temporary) noexcept : slot_(StringSpace::takeSlot(temporary)) {
    if (slot_ >= 0) descriptor_ = &StringSpace::slot(slot_);
}

const std::uint8_t* TextSource::bytes() const noexcept {
    if (descriptor_ == nullptr) return reinterpret_cast<const std::uint8_t*>(literal_.data());
    return StringSpace::bytesOf(*descriptor_);
}

void TextSource::release() noexcept {
    StringSpace::freeSlot(slot_, true);
    slot_ = -1;
    descriptor_ = nullptr;
    literal_ = {};
}

// ---- the operations ------------------------------------------------------

namespace {

void copyInto(std::uint8_t* to, const TextSource& source) {
    if (source.length() > 0) std::memcpy(to, source.bytes(), source.length());
}

}  // namespace

FASTIKAL_OUT_OF_LINE void assignText(Text& destination, TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    if (source.isTemporary()) {
        const int i = StringSpace::takeSlot(source);
        StringSpace::release(destination.descriptor_);
        StringSpace::handOver(destination.descriptor_, StringSpace::slot(i));
        StringSpace::freeSlot(i, false);
        return;
    }
    if (source.descriptor_ == &destination.descriptor_) return;
    const std::size_t n = source.length();
    // The copy is made before the old bytes go, so the block is owned by a
    // scratch descriptor until then.
    TextDescriptor copy;
    StringSpace::allocate(copy, n);
    copyInto(StringSpace::bytesOf(copy), source);
    StringSpace::release(destination.descriptor_);
    StringSpace::handOver(destination.descriptor_, copy);
}

FASTIKAL_OUT_OF_LINE TempText concatText(TextSource left, TextSource right) {
    RUNTIME_SERVICE_ENTRY;
    const std::size_t leftLength = left.length();
    const std::size_t rightLength = right.length();
    if (leftLength + rightLength > kMaxTextBytes) raiseRunTimeError(errors::kIllegalFunctionCall);
    StringSpace::requireTemporarySlot();

    // A temporary on the left that is the newest block grows in place: the
    // usual `a + b + c` chains then copy each byte once.
    if (left.isTemporary() &&
        (rightLength == 0 || StringSpace::isLastBlock(StringSpace::slot(StringSpace::slotOf(left))))) {
        const int i = StringSpace::takeSlot(left);
        TextDescriptor& d = StringSpace::slot(i);
        if (rightLength > 0) {
            StringSpace::growLastBlock(d, rightLength);
            copyInto(StringSpace::bytesOf(d) + leftLength, right);
        }
        right.consume();
        return StringSpace::temporary(i);
    }

    const int i = StringSpace::newTemporary(leftLength + rightLength);
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), left);
    left.consume();
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)) + leftLength, right);
    right.consume();
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE Order compareText(TextSource first, TextSource second) {
    RUNTIME_SERVICE_ENTRY;
    const std::size_t a = first.length();
    const std::size_t b = second.length();
    const std::size_t common = std::min(a, b);
    int c = common == 0 ? 0 : std::memcmp(first.bytes(), second.bytes(), common);
    Order order = Order::equal;
    if (c < 0 || (c == 0 && a < b)) {
        order = Order::less;
    } else if (c > 0 || (c == 0 && a > b)) {
        order = Order::greater;
    }
    first.consume();
    second.consume();
    return order;
}

FASTIKAL_OUT_OF_LINE TempText commandTail() {
    RUNTIME_SERVICE_ENTRY;
    const CommandLineArea& area = operatingSystem().commandLineArea();
    std::size_t start = 0;
    while (start < area.size() && area[start] == ' ') ++start;
    std::size_t end = start;
    while (end < area.size() && area[end] != '\r' && area[end] != '\0') ++end;
    // The operating system always leaves room for the carriage return.
    end = std::min(end, area.size() - 1);
    const std::size_t n = end > start ? end - start : 0;

    const int i = StringSpace::newTemporary(n);
    std::uint8_t* to = StringSpace::bytesOf(StringSpace::slot(i));
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t c = area[start + k];
        to[k] = (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    }
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText systemDateText() {
    RUNTIME_SERVICE_ENTRY;
    const SystemDate today = operatingSystem().today();
    const auto digit = [](int v) { return static_cast<std::uint8_t>('0' + v % 10); };
    // Four year digits whatever the clock says: a year past 2099 keeps its
    // century rather than folding back into the 2000s.
    const int year = today.year % 10000;
    const std::uint8_t text[10] = {digit(today.month / 10),
                                   digit(today.month),
                                   '-',
                                   digit(today.day / 10),
                                   digit(today.day),
                                   '-',
                                   digit(year / 1000),
                                   digit(year / 100),
                                   digit(year / 10),
                                   digit(year)};
    const int i = StringSpace::newTemporary(sizeof text);
    std::memcpy(StringSpace::bytesOf(StringSpace::slot(i)), text, sizeof text);
    return StringSpace::temporary(i);
}

namespace {

std::int16_t searchFrom(int start, TextSource& text, TextSource& pattern) {
    const int textLength = text.length();
    const int patternLength = pattern.length();
    int found = 0;
    if (textLength == 0) {
        found = 0;
    } else if (patternLength == 0) {
        found = start <= textLength ? start : 0;
    } else {
        const std::uint8_t* t = text.bytes();
        const std::uint8_t* p = pattern.bytes();
        const int lastCandidate = textLength - patternLength + 1;
        for (int position = start; position <= lastCandidate; ++position) {
            if (t[position - 1] == p[0] && std::memcmp(t + position, p + 1, patternLength - 1) == 0) {
                found = position;
                break;
            }
        }
    }
    text.consume();
    pattern.consume();
    return static_cast<std::int16_t>(found);
}

}  // namespace

FASTIKAL_OUT_OF_LINE std::int16_t findText(std::int16_t start, TextSource text, TextSource pattern) {
    RUNTIME_SERVICE_ENTRY;
    if (start <= 0) raiseRunTimeError(errors::kIllegalFunctionCall);
    return searchFrom(start, text, pattern);
}

FASTIKAL_OUT_OF_LINE std::int16_t findText(TextSource text, TextSource pattern) {
    RUNTIME_SERVICE_ENTRY;
    return searchFrom(1, text, pattern);
}

FASTIKAL_OUT_OF_LINE TempText midText(TextSource text, std::int16_t start, std::int16_t length) {
    RUNTIME_SERVICE_ENTRY;
    if (length < 0) raiseRunTimeError(errors::kIllegalFunctionCall);
    if (start < 1) raiseRunTimeError(errors::kIllegalFunctionCall);
    const int textLength = text.length();
    const int n = start > textLength ? 0 : std::min<int>(length, textLength - start + 1);
    const int i = StringSpace::newTemporary(n);
    if (n > 0) std::memcpy(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + start - 1, n);
    text.consume();
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText rightText(TextSource text, std::int16_t n) {
    RUNTIME_SERVICE_ENTRY;
    if (n < 0) raiseRunTimeError(errors::kIllegalFunctionCall);
    const int textLength = text.length();
    const int count = std::min<int>(n, textLength);
    const int i = StringSpace::newTemporary(count);
    if (count > 0) {
        std::memcpy(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + textLength - count, count);
    }
    text.consume();
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText temporaryText(TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    if (source.isTemporary()) return StringSpace::temporary(StringSpace::takeSlot(source));
    const int i = StringSpace::newTemporary(source.length());
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), source);
    return StringSpace::temporary(i);
}

void setUpStringSpace() { data = {}; }

void releaseTemporaries() noexcept {
    for (int i = 0; i < kMaxTemporaries; ++i) StringSpace::freeSlot(i, true);
}

std::size_t stringSpaceFreeBytes() noexcept {
    std::size_t live = 0;
    for (std::size_t at = 0; at < data.top;) {
        const BlockHeader h = readHeader(at);
        if (h.owner != nullptr) live += kHeaderBytes + h.size;
        at += kHeaderBytes + h.size;
    }
    return kStringSpaceBytes - live;
}

int liveTemporaries() noexcept { return data.liveTemporaries; }
