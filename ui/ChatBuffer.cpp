/*
 * Stores chat text with its colour codes and turns it into display lines that can be trimmed,
 * re-wrapped, hit-tested and copied. Append adds the bytes as one block, measures a running x for
 * its characters and cuts lines from those stored positions, so a re-wrap needs no font. Lines
 * beyond the limit are dropped at the front, which moves the block starts, the front colour and
 * the selection along. Measuring, wrapping and splitting into segments must step over the text
 * alike, a colour pair counting as no character.
 */
#include "ui/ChatBuffer.h"

#include <algorithm>

#include "ui/Codepage.h"

namespace ui {
namespace {

// Give back the dropped front of the text once it is this large and more than half of it.
constexpr size_t kReleaseBytes = 4096;
constexpr size_t kReleasePositions = 1024;

bool AboveBlank(uint8_t b) {
    return b > 32;
}
// Unlike AboveBlank, this lets other control bytes, such as a tab, stay inside the word.
bool EndsRightClickWord(uint8_t b) {
    return b == 0 || b == ChatBuffer::kColorCode || b == '\n' || b == '\r' || b == ' ';
}

}  // namespace

std::string ChatBuffer::StripColorCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<uint8_t>(text[i]) == kColorCode) {
            ++i;  // and its code byte
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Zero becomes one, because with a limit of zero PushLine would drop the very line it has just
// added.
void ChatBuffer::SetBackscroll(size_t lines) {
    m_backscroll = std::max<size_t>(1, lines);
}

size_t ChatBuffer::Limit() const {
    return std::min(m_backscroll, kMaxDisplayLines);
}

// A reversed or already released range gives an empty view. The view points into m_text, so it
// goes stale once text is appended or erased.
std::string_view ChatBuffer::Bytes(uint64_t from, uint64_t to) const {
    from = std::clamp(from, m_textBase, EndOffset());
    to = std::clamp(to, from, EndOffset());
    return std::string_view(m_text).substr(static_cast<size_t>(from - m_textBase),
                                           static_cast<size_t>(to - from));
}

size_t ChatBuffer::StoredPositions() const {
    size_t n = 0;
    for (const Block& b : m_blocks) n += b.positions.capacity();
    return n;
}

void ChatBuffer::SetSelection(uint64_t anchor, uint64_t end) {
    m_anchor = std::clamp(anchor, m_front, EndOffset());
    m_end = std::clamp(end, m_front, EndOffset());
}

float ChatBuffer::Position(const Block& block, uint64_t charIndex) const {
    return block.positions[static_cast<size_t>(charIndex - block.posBase)];
}

// Both positions come from one running sum, so only their difference matters. With positions 0, 6,
// 13 and 20 and a line starting at character 1, character 3 lies at 20 - 6 = 14.
float ChatBuffer::CharX(const Line& line, uint64_t charIndex) const {
    const Block& b = BlockAt(line.block);
    return Position(b, charIndex) - Position(b, line.firstChar);
}

// Leaves one entry more than there are characters: entry n is the left edge of character n and the
// right edge of the one before. It starts at the first kept byte, so posBase is reset to match.
void ChatBuffer::MeasureBlock(Block& block, const Measure& measure) {
    block.posBase = block.firstChar;
    block.positions.clear();
    block.positions.push_back(0);
    const std::string_view bytes = Bytes(block.firstStart, block.end);
    size_t p = 0;
    float x = 0;
    while (p < bytes.size()) {
        if (static_cast<uint8_t>(bytes[p]) == kColorCode) {
            p += p + 1 < bytes.size() ? 2 : 1;
            continue;
        }
        size_t len;
        const char32_t cp = DecodeCharAt(bytes, p, block.utf8, &len);
        // Characters below 32 still get an entry, with x unchanged, since BreakLine counts CR and
        // LF as characters too.
        if (cp >= 32) x += measure(cp);
        block.positions.push_back(x);
        p += len;
    }
}

// Walks from pos until the line must end: at a CR, at a character that no longer fits, or at the
// block's end. The result says where the visible bytes stop, where the next line starts and which
// colour it starts in. With characters 10 wide and a width of 50, "ab cdef" fails at "e" (60 > 50)
// and falls back to the blank, giving "ab" and a next line from "c".
ChatBuffer::Break ChatBuffer::BreakLine(const Block& block, uint64_t pos, uint64_t charIndex,
                                        uint8_t color, float wrapWidth) const {
    const uint64_t lineStart = pos;
    const float x0 = Position(block, charIndex);
    const std::string_view bytes = Bytes(pos, block.end);
    bool sawWord = false;
    uint32_t chars = 0;
    std::optional<Break> opportunity;
    uint64_t p = pos;
    uint64_t ch = charIndex;
    while (p < block.end) {
        const uint8_t c = ByteAt(p);
        if (c == kColorCode) {
            // A code byte that is missing ends the line, and entry 0 follows.
            if (p + 1 >= block.end) return Break{p, p + 1, ch, chars, 0};
            color = ByteAt(p + 1);
            p += 2;
            continue;
        }
        // A CR alone ends the line too. CR and LF each have an entry in positions, so nextChar
        // moves by one for each.
        if (c == '\r') {
            uint64_t next = p + 1;
            uint64_t nextChar = ch + 1;
            if (next < block.end && ByteAt(next) == '\n') {
                ++next;
                ++nextChar;
            }
            return Break{p, next, nextChar, chars, color};
        }
        size_t len;
        const char32_t cp = DecodeCharAt(bytes, static_cast<size_t>(p - pos), block.utf8, &len);
        // Noted before the fit test, so a blank that itself runs over the edge can still end the
        // line. Blanks ahead of the first word do not count, as breaking there would leave a line
        // of blanks.
        if (c == ' ' && sawWord) opportunity = Break{p, p + 1, ch + 1, chars, color};
        const bool fits =
            p + len - lineStart <= kLookaheadBytes && Position(block, ch + 1) - x0 <= wrapWidth;
        if (!fits) {
            if (opportunity) return *opportunity;
            // A character wider than the whole line still gets a line of its own.
            if (chars == 0) return Break{p + len, p + len, ch + 1, 1, color};
            return Break{p, p, ch, chars, color};
        }
        if (cp > 32) sawWord = true;
        p += len;
        ++ch;
        ++chars;
    }
    return Break{p, p, ch, chars, color};
}

// Erasing only when more than half is dead means fewer bytes are moved than freed: 5000 dropped of
// 9000 go, 5000 of 12000 wait. m_textBase moves along, so absolute offsets still find their bytes.
void ChatBuffer::ReleaseFront() {
    const uint64_t dead = m_front - m_textBase;
    if (dead >= kReleaseBytes && dead * 2 > m_text.size()) {
        m_text.erase(0, static_cast<size_t>(dead));
        m_textBase = m_front;
    }
}

// Removes the oldest line and brings what refers to the front into step. Its end colour is kept
// because Rewrap starts from it.
void ChatBuffer::DropFrontLine() {
    m_frontColor = m_lines.front().endColor;
    m_lines.pop_front();
    if (m_lines.empty()) return;
    const Line& first = m_lines.front();
    m_front = first.start;
    while (m_firstBlock < first.block) {
        m_blocks.pop_front();
        ++m_firstBlock;
    }
    // The block now begins at its first kept line, so a re-wrap starts there.
    Block& b = BlockAt(first.block);
    if (b.firstStart < first.start) {
        b.firstStart = first.start;
        b.firstChar = first.firstChar;
        const size_t deadPositions = static_cast<size_t>(b.firstChar - b.posBase);
        // The values left behind are not shifted, since CharX uses differences alone; only posBase
        // has to follow the erase.
        if (deadPositions >= kReleasePositions && deadPositions * 2 > b.positions.size()) {
            b.positions.erase(b.positions.begin(),
                              b.positions.begin() + static_cast<std::ptrdiff_t>(deadPositions));
            b.posBase = b.firstChar;
        }
    }
    m_anchor = std::max(m_anchor, m_front);
    m_end = std::max(m_end, m_front);
    ReleaseFront();
}

void ChatBuffer::PushLine(const Line& line, size_t& dropped) {
    m_lines.push_back(line);
    while (m_lines.size() > Limit()) {
        DropFrontLine();
        ++dropped;
    }
}

void ChatBuffer::WrapBlock(uint64_t id, uint8_t color, float wrapWidth, size_t& dropped) {
    // Copied out, because dropping lines can move the block's own firstStart and firstChar while
    // the loop runs.
    uint64_t pos = BlockAt(id).firstStart;
    uint64_t ch = BlockAt(id).firstChar;
    // The block outlives every line drop here: its newest line is always kept.
    while (pos < BlockAt(id).end) {
        const Break br = BreakLine(BlockAt(id), pos, ch, color, wrapWidth);
        if (br.next <= pos) break;
        Line line;
        line.start = pos;
        line.length = static_cast<uint32_t>(br.end - pos);
        line.chars = br.chars;
        line.block = id;
        line.firstChar = ch;
        line.startColor = color;
        line.endColor = br.color;
        PushLine(line, dropped);
        pos = br.next;
        ch = br.nextChar;
        color = br.color;
    }
}

size_t ChatBuffer::Append(std::string_view text, const Measure& measure, float wrapWidth) {
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return 0;
    if (m_lines.empty()) {
        m_frontColor = kFirstColor;
        m_front = EndOffset();
    }
    const uint8_t color = m_lines.empty() ? kFirstColor : m_lines.back().endColor;

    Block block;
    block.start = EndOffset();
    m_text.append(text);
    block.end = EndOffset();
    block.firstStart = block.start;
    block.firstChar = 0;
    // The codes are taken out first, as a code byte of 0x80 or above would make valid UTF-8 look
    // broken. The choice is made per text, so both encodings can stand side by side.
    block.utf8 = IsValidUtf8(StripColorCodes(text));
    MeasureBlock(block, measure);
    // Must be taken before push_back, while the sum is still the new block's id: with 5 blocks
    // dropped and 3 held it is 8.
    const uint64_t id = m_firstBlock + m_blocks.size();
    m_blocks.push_back(std::move(block));

    size_t dropped = 0;
    WrapBlock(id, color, wrapWidth, dropped);
    return dropped;
}

size_t ChatBuffer::Rewrap(float wrapWidth) {
    m_lines.clear();
    size_t dropped = 0;
    uint8_t color = m_frontColor;
    // The bound stays the same while blocks are dropped inside the loop, as each drop raises
    // m_firstBlock by one and shortens the deque by one.
    for (uint64_t id = m_firstBlock; id < m_firstBlock + m_blocks.size(); ++id) {
        WrapBlock(id, color, wrapWidth, dropped);
        if (!m_lines.empty()) color = m_lines.back().endColor;
    }
    return dropped;
}

void ChatBuffer::Remeasure(const Measure& measure) {
    for (Block& b : m_blocks) MeasureBlock(b, measure);
}

// The bases move forward before the containers are emptied, so offsets and block ids carry on and
// old ones are not given to new text.
void ChatBuffer::Clear() {
    m_textBase = EndOffset();
    m_text.clear();
    m_text.shrink_to_fit();
    m_front = m_textBase;
    m_firstBlock += m_blocks.size();
    m_blocks.clear();
    m_lines.clear();
    m_frontColor = kFirstColor;
    m_anchor = m_end = m_front;
}

// A pair at the line's start closes an empty segment, and the final close adds one in any case, so
// the result is never empty; HitTest relies on that for segments.back().
std::vector<ChatBuffer::Segment> ChatBuffer::Segments(size_t lineIndex) const {
    const Line& line = m_lines[lineIndex];
    const Block& b = BlockAt(line.block);
    const uint64_t end = line.start + line.length;
    const std::string_view bytes = Bytes(line.start, end);
    std::vector<Segment> out;
    Segment cur;
    cur.utf8 = b.utf8;
    cur.start = line.start;
    cur.firstChar = line.firstChar;
    cur.color = line.startColor;
    uint64_t p = line.start;
    uint64_t ch = line.firstChar;
    const auto close = [&](uint64_t at) {
        cur.end = at;
        cur.chars = static_cast<uint32_t>(ch - cur.firstChar);
        cur.x = CharX(line, cur.firstChar);
        cur.width = CharX(line, ch) - cur.x;
        out.push_back(cur);
    };
    while (p < end) {
        if (ByteAt(p) == kColorCode && p + 1 < end) {
            close(p);
            cur = Segment{};
            cur.utf8 = b.utf8;
            cur.color = ByteAt(p + 1);
            p += 2;
            cur.start = p;
            cur.firstChar = ch;
            continue;
        }
        size_t len;
        DecodeCharAt(bytes, static_cast<size_t>(p - line.start), b.utf8, &len);
        p += len;
        ++ch;
    }
    close(end);
    return out;
}

uint64_t ChatBuffer::OffsetOfChar(const Segment& segment, uint32_t n) const {
    // Segments hold no colour codes, so every step is one character.
    const std::string_view bytes = Bytes(segment.start, segment.end);
    size_t p = 0;
    for (uint32_t i = 0; i < n && p < bytes.size(); ++i) {
        size_t len;
        DecodeCharAt(bytes, p, segment.utf8, &len);
        p += len;
    }
    return segment.start + p;
}

// A point right of a line's text matches nothing on that line and is caught by y < top on the next
// one, so it yields the next line's start as a miss. Below the last line visited, the result is
// that line's end.
ChatBuffer::Hit ChatBuffer::HitTest(size_t topLine, int lineHeight, int clientHeight,
                                    float textLeft, float x, float y) const {
    if (m_lines.empty()) return Hit{m_front, m_front, true};
    // The floor keeps top growing even for a line height of zero or less.
    const int height = std::max(5, lineHeight);
    Hit last{m_lines.back().start + m_lines.back().length, m_lines.back().start, true};
    int top = 0;
    for (size_t i = topLine; i < m_lines.size() && top < clientHeight; ++i, top += height) {
        const Line& line = m_lines[i];
        const std::vector<Segment> segments = Segments(i);
        for (const Segment& seg : segments) {
            const float left = textLeft + seg.x;
            const float right = left + seg.width;
            if (y < static_cast<float>(top) ||
                (x < textLeft && y < static_cast<float>(top + height))) {
                return Hit{seg.start, seg.start, true};
            }
            if (seg.chars > 0 && x >= left && x < right && y < static_cast<float>(top + height)) {
                const float distance = x - left;
                // Counts the characters whose right edge is at or left of the point: with
                // characters 6 wide and a distance of 7, the edges 6 and 12 give n = 1.
                uint32_t n = 0;
                while (n < seg.chars && CharX(line, seg.firstChar + n + 1) - seg.x <= distance) ++n;
                return Hit{OffsetOfChar(seg, n), seg.start, false};
            }
        }
        last = Hit{line.start + line.length, segments.back().start, true};
    }
    return last;
}

// Narrows a found word to the name in it. "<Bob_12345>" first loses its brackets; then "_" is
// found six bytes from the end with five digits behind it. A double click on "B" gives "Bob", a
// right click "Bob_12345".
std::optional<ChatBuffer::Word> ChatBuffer::NameWord(uint64_t start, uint64_t end, uint64_t clicked,
                                                     bool rightClick) const {
    const uint64_t length = end - start;
    // The callers stop scanning forward at 100 bytes, so an overlong run arrives here above 80 and
    // is refused, not cut short.
    if (length < 2 || length > 80) return std::nullopt;
    bool open = ByteAt(start) == '<';
    bool close = ByteAt(end - 1) == '>';
    const bool openInside = open;
    const bool closeInside = close;
    if (rightClick) {
        // The bracket stands three bytes back, ahead of 0x03 and its code byte; the m_front test
        // keeps the look-back within shown text.
        if (!open && start >= m_front + 3 && ByteAt(start - 3) == '<' &&
            ByteAt(start - 2) == kColorCode)
            open = true;
        if (!close && end + 2 < EndOffset() && ByteAt(end) == kColorCode && ByteAt(end + 2) == '>')
            close = true;
    }
    Word word{start, end, false};
    if (open && close) {
        const uint64_t s = start + (openInside ? 1 : 0);
        const uint64_t e = end - (closeInside ? 1 : 0);
        if (e > s) {
            word = Word{s, e, true};
        }
    }
    // A peer-network user id: a name, "_" and five digits.
    if (word.end - word.start > 6 && ByteAt(word.end - 6) == '_') {
        bool digits = true;
        for (uint64_t i = word.end - 5; i < word.end; ++i)
            digits = digits && ByteAt(i) >= '0' && ByteAt(i) <= '9';
        if (digits) {
            const uint64_t underscore = word.end - 6;
            word.userName = true;
            if (!rightClick && clicked < underscore) word.end = underscore;
        }
    }
    if (rightClick && !word.userName) return std::nullopt;
    return word;
}

std::optional<ChatBuffer::Word> ChatBuffer::DoubleClickWord(const Hit& hit) const {
    if (hit.miss || hit.offset >= EndOffset() || hit.offset < m_front) return std::nullopt;
    const uint64_t end = EndOffset();
    // The byte before a segment can be a code byte above 32, which would pass for part of the
    // word, so the walk to the left stops here.
    const uint64_t segStart = std::max(hit.segmentStart, m_front);
    uint64_t at = hit.offset;
    if (!AboveBlank(ByteAt(at))) {
        if (at > segStart && AboveBlank(ByteAt(at - 1))) {
            --at;
        } else {
            return std::nullopt;
        }
    }
    uint64_t s = at;
    while (s > segStart && AboveBlank(ByteAt(s - 1))) --s;
    uint64_t e = at;
    while (e < end && AboveBlank(ByteAt(e)) && e - s < 100) ++e;
    return NameWord(s, e, hit.offset, false);
}

std::optional<ChatBuffer::Word> ChatBuffer::RightClickWord(const Hit& hit) const {
    if (hit.miss || hit.offset >= EndOffset() || hit.offset < m_front) return std::nullopt;
    const uint64_t end = EndOffset();
    const uint64_t segStart = std::max(hit.segmentStart, m_front);
    uint64_t at = hit.offset;
    if (EndsRightClickWord(ByteAt(at))) {
        if (at > segStart && !EndsRightClickWord(ByteAt(at - 1))) {
            --at;
        } else {
            return std::nullopt;
        }
    }
    uint64_t s = at;
    while (s > segStart && !EndsRightClickWord(ByteAt(s - 1))) --s;
    uint64_t e = at;
    while (e < end && !EndsRightClickWord(ByteAt(e)) && e - s < 100) ++e;
    return NameWord(s, e, hit.offset, true);
}

std::string ChatBuffer::SelectedText() const {
    const uint64_t lo = std::min(m_anchor, m_end);
    const uint64_t hi = std::max(m_anchor, m_end);
    std::string out;
    // Block by block, so a code byte missing at the end of one text never swallows the first
    // byte of the next.
    for (const Block& b : m_blocks) {
        const uint64_t from = std::max(lo, b.firstStart);
        const uint64_t to = std::min(hi, b.end);
        if (from >= to) continue;
        uint64_t p = from;
        while (p < to) {
            if (ByteAt(p) == kColorCode) {
                p += 2;
                continue;
            }
            // Line ends in the text are copied as they stand, while a place where a line merely
            // wrapped adds nothing.
            out.push_back(static_cast<char>(ByteAt(p)));
            ++p;
        }
    }
    return out;
}

}  // namespace ui
