#include "runtime/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "os/os.h"
#include "runtime/copy_bytes.h"
#include "runtime/decimal_digits.h"
#include "runtime/run_time_error.h"
#include "runtime/string_space.h"

// What the operations see of the text types: the descriptors and the
// temporaries' slots inside them.
class TextAccess {
public:
    static TextDescriptor& descriptorOf(Text& text) { return text.descriptor_; }
    static const TextDescriptor* descriptorOf(const TextSource& source) { return source.descriptor_; }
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

void TextSource::release() noexcept {
    StringSpace::freeSlot(slot_, true);
    slot_ = -1;
    descriptor_ = nullptr;
    literal_ = {};
}

namespace {

void copyInto(std::uint8_t* to, const TextSource& source) {
    if (source.length() > 0) copyBytes(to, source.bytes(), source.length());
}

}  // namespace

FASTIKAL_OUT_OF_LINE void assignText(Text& destination, TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    TextDescriptor& to = TextAccess::descriptorOf(destination);
    if (source.isTemporary()) {
        const int i = TextAccess::takeSlot(source);
        StringSpace::release(to);
        StringSpace::handOverOwnBlock(to, StringSpace::slot(i));
        StringSpace::freeSlot(i, false);
        return;
    }
    if (TextAccess::descriptorOf(source) == &to) return;
    const std::size_t n = source.length();
    // The copy is made before the old bytes go, so the block is owned by a
    // scratch descriptor until then.
    TextDescriptor copy;
    StringSpace::allocate(copy, n);
    copyInto(StringSpace::bytesOf(copy), source);
    StringSpace::release(to);
    StringSpace::handOverOwnBlock(to, copy);
}

FASTIKAL_OUT_OF_LINE TempText concatText(TextSource left, TextSource right) {
    RUNTIME_SERVICE_ENTRY;
    const std::size_t leftLength = left.length();
    const std::size_t rightLength = right.length();
    if (leftLength + rightLength > kMaxTextBytes) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    StringSpace::requireTemporarySlot();

    // A temporary on the left that is the newest block grows in place: the
    // usual `a + b + c` chains then copy each byte once.
    if (left.isTemporary() &&
        (rightLength == 0 || StringSpace::isLastBlock(StringSpace::slot(TextAccess::slotOf(left))))) {
        const int i = TextAccess::takeSlot(left);
        TextDescriptor& d = StringSpace::slot(i);
        if (rightLength > 0) {
            StringSpace::growLastBlock(d, rightLength);
            copyInto(StringSpace::bytesOf(d) + leftLength, right);
        }
        right.consume();
        return TextAccess::temporary(i);
    }

    const int i = StringSpace::newTemporary(leftLength + rightLength);
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), left);
    left.consume();
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)) + leftLength, right);
    right.consume();
    return TextAccess::temporary(i);
}

FASTIKAL_OUT_OF_LINE void appendText(Text& destination, TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    TextDescriptor& to = TextAccess::descriptorOf(destination);
    const std::size_t leftLength = to.length;
    const std::size_t rightLength = source.length();
    if (leftLength + rightLength > kMaxTextBytes) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    // The join would need a temporary; it fails where the join would.
    StringSpace::requireTemporarySlot();
    if (rightLength == 0) {
        source.consume();
        return;
    }
    // The source is read only after the growth or the allocation, which may
    // move every block; when it is the destination itself, its first
    // `rightLength` bytes are still the old text.
    if (StringSpace::isLastBlock(to)) {
        StringSpace::growLastBlock(to, rightLength);
        copyBytes(StringSpace::bytesOf(to) + leftLength, source.bytes(), rightLength);
        source.consume();
        return;
    }
    TextDescriptor joined;
    StringSpace::allocate(joined, leftLength + rightLength);
    if (leftLength > 0) copyBytes(StringSpace::bytesOf(joined), StringSpace::bytesOf(to), leftLength);
    copyBytes(StringSpace::bytesOf(joined) + leftLength, source.bytes(), rightLength);
    source.consume();
    StringSpace::release(to);
    StringSpace::handOverOwnBlock(to, joined);
}

FASTIKAL_OUT_OF_LINE Order compareText(TextSource first, TextSource second) {
    RUNTIME_SERVICE_ENTRY;
    const std::size_t a = first.length();
    const std::size_t b = second.length();
    const std::size_t common = std::min(a, b);
    // Only the shared length is compared here, and length settles a tie: "AB" against "ABC" agrees
    // over 2 bytes, then 2 < 3 gives less.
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

namespace {

// Where the tail from `start` ends: at the first carriage return or NUL,
// or at the end of the area.
std::size_t tailEnd(const CommandLineArea& area, std::size_t start) {
    std::size_t at = start;
    for (; at + 8 <= area.size(); at += 8) {
        const std::uint64_t word = loadWord(area.data() + at);
        const std::uint64_t ends = zeroBytes(word) | zeroBytes(word ^ (kByteOnes * '\r'));
        if (ends != 0) {
            // The first byte in memory is the lowest one on a little-endian
            // processor and the highest on a big-endian one.
            const int bit =
                std::endian::native == std::endian::little ? std::countr_zero(ends) : std::countl_zero(ends);
            return at + static_cast<std::size_t>(bit / 8);
        }
    }
    while (at < area.size() && area[at] != '\r' && area[at] != '\0') ++at;
    return at;
}

// The eight bytes with each of a to z made A to Z: a byte below 128 whose
// low seven bits reach 'a' but not past 'z' loses 0x20. No sum carries
// into the next byte, so this is the same in either byte order.
std::uint64_t upperCased(std::uint64_t word) {
    const std::uint64_t low = word & kLow7;
    const std::uint64_t fromA = low + kByteOnes * (0x80 - 'a');
    const std::uint64_t pastZ = low + kByteOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~word & (kByteOnes * 0x80);
    return word - (lower >> 2);
}

std::uint8_t upperCased(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

FASTIKAL_OUT_OF_LINE TempText commandTail() {
    RUNTIME_SERVICE_ENTRY;
    const CommandLineArea& area = operatingSystem().commandLineArea();
    std::size_t start = 0;
    while (start < area.size() && area[start] == ' ') ++start;
    // The operating system always leaves room for the carriage return.
    const std::size_t end = std::min(tailEnd(area, start), area.size() - 1);
    const std::size_t n = end > start ? end - start : 0;

    const int i = StringSpace::newTemporary(n);
    std::uint8_t* to = StringSpace::bytesOf(StringSpace::slot(i));
    const std::uint8_t* from = area.data() + start;
    if (n < 8) {
        for (std::size_t k = 0; k < n; ++k) to[k] = upperCased(from[k]);
    } else {
        for (std::size_t k = 0; k + 8 < n; k += 8) {
            const std::uint64_t word = upperCased(loadWord(from + k));
            std::memcpy(to + k, &word, 8);
        }
        const std::uint64_t last = upperCased(loadWord(from + n - 8));  // over what is already done
        std::memcpy(to + n - 8, &last, 8);
    }
    return TextAccess::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText systemDateText() {
    RUNTIME_SERVICE_ENTRY;
    const SystemDate today = operatingSystem().today();
    // Four year digits whatever the clock says: a year past 2099 keeps its
    // century rather than folding back into the 2000s.
    std::uint8_t text[10];
    std::uint8_t* p = writeDecimal(text, static_cast<unsigned>(today.month) % 100, 2);
    *p++ = '-';
    p = writeDecimal(p, static_cast<unsigned>(today.day) % 100, 2);
    *p++ = '-';
    writeDecimal(p, static_cast<unsigned>(today.year) % 10000, 4);
    const int i = StringSpace::newTemporary(sizeof text);
    std::memcpy(StringSpace::bytesOf(StringSpace::slot(i)), text, sizeof text);
    return TextAccess::temporary(i);
}

namespace {

std::int16_t searchFrom(int start, TextSource& text, TextSource& pattern) {
    const int textLength = text.length();
    const int patternLength = pattern.length();
    int found = 0;
    // An empty text gives 0 even for an empty pattern, so this case must come first.
    if (textLength == 0) {
        found = 0;
    } else if (patternLength == 0) {
        // An empty pattern matches at the start itself while that lies in the text: in "ABC",
        // start 3 gives 3 and start 4 gives 0.
        found = start <= textLength ? start : 0;
    } else {
        const std::uint8_t* t = text.bytes();
        const std::uint8_t* p = pattern.bytes();
        // Positions count from 1. A text of 5 and a pattern of 2 give 4 as the last candidate; a
        // pattern longer than the text gives less than 1, and the loop never runs.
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
    if (start <= 0) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    return searchFrom(start, text, pattern);
}

FASTIKAL_OUT_OF_LINE std::int16_t findText(TextSource text, TextSource pattern) {
    RUNTIME_SERVICE_ENTRY;
    return searchFrom(1, text, pattern);
}

FASTIKAL_OUT_OF_LINE TempText midText(TextSource text, std::int16_t start, std::int16_t length) {
    RUNTIME_SERVICE_ENTRY;
    if (length < 0) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    if (start < 1) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    const int textLength = text.length();
    const int n = start > textLength ? 0 : std::min<int>(length, textLength - start + 1);
    const int i = StringSpace::newTemporary(n);
    if (n > 0) copyBytes(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + start - 1, n);
    text.consume();
    return TextAccess::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText rightText(TextSource text, std::int16_t n) {
    RUNTIME_SERVICE_ENTRY;
    if (n < 0) raiseRunTimeError(error_numbers::kIllegalFunctionCall);
    const int textLength = text.length();
    const int count = std::min<int>(n, textLength);
    const int i = StringSpace::newTemporary(count);
    if (count > 0) {
        copyBytes(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + textLength - count, count);
    }
    text.consume();
    return TextAccess::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText temporaryText(TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    if (source.isTemporary()) return TextAccess::temporary(TextAccess::takeSlot(source));
    const int i = StringSpace::newTemporary(source.length());
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), source);
    return TextAccess::temporary(i);
}
