/*
 * Carries out assignment, joining, comparison, searching and cutting of texts, and makes texts
 * from the command line and the date. An operation with arguments receives them as sources, which
 * hide whether the bytes belong to a variable, a literal or a temporary. Where a result text is
 * needed, its block is allocated first and the source addresses are taken afterwards, because an
 * allocation may reclaim and so move stored blocks. Temporaries that were read are then consumed,
 * and the result travels back as a slot number inside a TempText.
 */
#include "runtime/text.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"
#include "runtime/copy_bytes.h"
#include "runtime/decimal_digits.h"
#include "runtime/run_time_error.h"
#include "runtime/string_space.h"

// What a source reads, defined here beside the operations that read it,
// so that they are made inline in them.
TextSource::TextSource(TempText&& temporary) noexcept : slot_(StringSpace::takeSlot(temporary)) {
    // Pointing at the slot's descriptor, not at the bytes, lets this source follow its block when
    // a reclaim changes the offset.
    if (slot_ >= 0) descriptor_ = &StringSpace::slot(slot_);
}

const std::uint8_t* TextSource::bytes() const noexcept {
    // The address is worked out afresh on each call; for a stored text it must not be kept across
    // an allocation.
    if (descriptor_ == nullptr) return reinterpret_cast<const std::uint8_t*>(literal_.data());
    return StringSpace::bytesOf(*descriptor_);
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
    if (source.isTemporary()) {
        const int i = StringSpace::takeSlot(source);
        // The old block goes first: handOver overwrites this descriptor, and a block still naming
        // it as owner would fail the check in reclaim.
        StringSpace::release(destination.descriptor_);
        StringSpace::handOver(destination.descriptor_, StringSpace::slot(i));
        // The bytes now belong to the destination, so only the slot is given up.
        StringSpace::freeSlot(i, false);
        return;
    }
    // Assigning a variable to itself ends here and needs no room for a second copy.
    if (source.descriptor_ == &destination.descriptor_) return;
    const std::size_t n = source.length();
    // The copy is made before the old bytes go, so the block is owned by a
    // scratch descriptor until then.
    TextDescriptor copy;
    // If this raises, the destination still has its old text. Old and new bytes must fit together
    // for a moment.
    StringSpace::allocate(copy, n);
    copyInto(StringSpace::bytesOf(copy), source);
    StringSpace::release(destination.descriptor_);
    // The block's header still names the local descriptor; this must rename it to the destination
    // before that local goes out of scope.
    StringSpace::handOver(destination.descriptor_, copy);
}

FASTIKAL_OUT_OF_LINE TempText concatText(TextSource left, TextSource right) {
    RUNTIME_SERVICE_ENTRY;
    const std::size_t leftLength = left.length();
    const std::size_t rightLength = right.length();
    if (leftLength + rightLength > kMaxTextBytes) raiseRunTimeError(errors::kIllegalFunctionCall);
    // Tested even when the left slot will be reused, so with 20 live temporaries a join raises
    // wherever the left block lies.
    StringSpace::requireTemporarySlot();

    // A temporary on the left that is the newest block grows in place: the
    // usual `a + b + c` chains then copy each byte once.
    if (left.isTemporary() &&
        (rightLength == 0 || StringSpace::isLastBlock(StringSpace::slot(StringSpace::slotOf(left))))) {
        const int i = StringSpace::takeSlot(left);
        TextDescriptor& d = StringSpace::slot(i);
        if (rightLength > 0) {
            // Growing may reclaim and move both texts, so the addresses are taken only afterwards.
            // Joining "AB" and "CDE" raises the length from 2 to 5 and writes the right bytes at
            // offset 2.
            StringSpace::growLastBlock(d, rightLength);
            copyInto(StringSpace::bytesOf(d) + leftLength, right);
        }
        right.consume();
        return StringSpace::temporary(i);
    }

    const int i = StringSpace::newTemporary(leftLength + rightLength);
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), left);
    // This only marks the left block as released or lowers the top; no bytes move, so the right
    // text can still be read.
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

FASTIKAL_OUT_OF_LINE TempText commandTail() {
    RUNTIME_SERVICE_ENTRY;
    const CommandLineArea& area = operatingSystem().commandLineArea();
    std::size_t start = 0;
    while (start < area.size() && area[start] == ' ') ++start;
    std::size_t end = start;
    while (end < area.size() && area[end] != '\r' && area[end] != '\0') ++end;
    // The operating system always leaves room for the carriage return.
    end = std::min(end, area.size() - 1);
    // In an area of blanks alone, start ends one past the capped end; the unsigned difference
    // would wrap, so the tail counts as empty.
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
    // Four year digits whatever the clock says: a year past 2099 keeps its
    // century rather than folding back into the 2000s.
    std::uint8_t text[10];
    // The remainders keep each number within its width: 2 + 1 + 2 + 1 + 4 fills the ten bytes
    // exactly, with no terminator.
    std::uint8_t* p = writeDecimal(text, static_cast<unsigned>(today.month) % 100, 2);
    *p++ = '-';
    p = writeDecimal(p, static_cast<unsigned>(today.day) % 100, 2);
    *p++ = '-';
    writeDecimal(p, static_cast<unsigned>(today.year) % 10000, 4);
    const int i = StringSpace::newTemporary(sizeof text);
    std::memcpy(StringSpace::bytesOf(StringSpace::slot(i)), text, sizeof text);
    return StringSpace::temporary(i);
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
    // A start past the end gives an empty text, and the length is cut to what remains: 5 bytes,
    // start 4, length 10 gives 2.
    const int n = start > textLength ? 0 : std::min<int>(length, textLength - start + 1);
    // The source keeps its own slot until it is consumed below, so a free one is needed beside it.
    const int i = StringSpace::newTemporary(n);
    if (n > 0) copyBytes(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + start - 1, n);
    text.consume();
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText rightText(TextSource text, std::int16_t n) {
    RUNTIME_SERVICE_ENTRY;
    if (n < 0) raiseRunTimeError(errors::kIllegalFunctionCall);
    const int textLength = text.length();
    // Asking for more than there is takes the whole text: 8 from "ABC" gives 3, copied from offset
    // 0.
    const int count = std::min<int>(n, textLength);
    const int i = StringSpace::newTemporary(count);
    if (count > 0) {
        copyBytes(StringSpace::bytesOf(StringSpace::slot(i)), text.bytes() + textLength - count, count);
    }
    text.consume();
    return StringSpace::temporary(i);
}

FASTIKAL_OUT_OF_LINE TempText temporaryText(TextSource source) {
    RUNTIME_SERVICE_ENTRY;
    // A temporary passes through in its own slot, with no copy and no need for a free slot.
    if (source.isTemporary()) return StringSpace::temporary(StringSpace::takeSlot(source));
    const int i = StringSpace::newTemporary(source.length());
    copyInto(StringSpace::bytesOf(StringSpace::slot(i)), source);
    return StringSpace::temporary(i);
}
