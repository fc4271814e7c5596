#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The text of a chat view and its display lines, without any window: appending, wrapping,
// trimming to the backscroll, hit testing and the word rules of user-name clicks.
//
// The text holds colour codes: the byte 0x03 and one code byte select the colour-table entry of
// that code for what follows; the pair is never shown. Offsets are absolute: they keep counting
// across trimming, so a selection stays on its text while old lines go.
class ChatBuffer {
  public:
    static constexpr size_t kMaxDisplayLines = 16380;
    // A display line never holds more bytes than this.
    static constexpr size_t kLookaheadBytes = 800;
    static constexpr uint8_t kColorCode = 0x03;
    static constexpr uint8_t kFirstColor = 0x1F;
    static constexpr size_t kDefaultBackscroll = 300;

    // The advance of one character in device units; characters below 32 have none.
    using Measure = std::function<float(char32_t)>;

    struct Line {
        uint64_t start = 0;      // offset of the first byte
        uint32_t length = 0;     // bytes, without the CR LF that ends it or the blank it wrapped at
        uint32_t chars = 0;      // characters (colour-code pairs are none)
        uint64_t block = 0;      // the appended text it was made from
        uint64_t firstChar = 0;  // index of its first character within that text
        uint8_t startColor = kFirstColor;
        uint8_t endColor = kFirstColor;
    };

    // A run of a display line in one colour.
    struct Segment {
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t firstChar = 0;
        uint32_t chars = 0;
        uint8_t color = 0;
        float x = 0;  // from the line's left edge
        float width = 0;
        bool utf8 = true;
    };

    struct Hit {
        uint64_t offset = 0;
        uint64_t segmentStart = 0;
        bool miss = true;
    };

    struct Word {
        uint64_t start = 0;
        uint64_t end = 0;
        bool userName = false;
    };

    // Appends a text (up to its first NUL) and makes its display lines for the wrap width.
    // Returns how many of the oldest display lines were dropped to keep the backscroll.
    size_t Append(std::string_view text, const Measure& measure, float wrapWidth);
    // Makes every display line again for a new width from the stored character positions.
    // Returns how many display lines were dropped.
    size_t Rewrap(float wrapWidth);
    // Measures the kept text again (the font changed); the caller re-wraps.
    void Remeasure(const Measure& measure);
    void Clear();

    // At least 1; the display lines never exceed kMaxDisplayLines either. Takes effect at the
    // next append or re-wrap.
    void SetBackscroll(size_t lines);
    size_t Backscroll() const { return m_backscroll; }

    size_t LineCount() const { return m_lines.size(); }
    const Line& LineAt(size_t index) const { return m_lines[index]; }
    std::vector<Segment> Segments(size_t lineIndex) const;
    // x of a character of a line, from the line's left edge.
    float CharX(const Line& line, uint64_t charIndex) const;
    // The offset of the n-th character of a segment (n may be its character count).
    uint64_t OffsetOfChar(const Segment& segment, uint32_t n) const;

    uint64_t FrontOffset() const { return m_front; }
    uint64_t EndOffset() const { return m_textBase + m_text.size(); }
    uint8_t ByteAt(uint64_t offset) const {
        return static_cast<uint8_t>(m_text[offset - m_textBase]);
    }
    std::string_view Bytes(uint64_t from, uint64_t to) const;
    // Bytes of the text kept in memory (the dropped front is given back in batches).
    size_t StoredBytes() const { return m_text.capacity(); }
    size_t StoredPositions() const;
    bool IsUtf8(uint64_t block) const { return BlockAt(block).utf8; }

    // Selection: from the smaller to the larger offset; equal means nothing selected.
    uint64_t SelectionAnchor() const { return m_anchor; }
    uint64_t SelectionEnd() const { return m_end; }
    void SetSelection(uint64_t anchor, uint64_t end);
    void SelectAll() { SetSelection(m_front, EndOffset()); }
    bool HasSelection() const { return m_anchor != m_end; }
    // The selected bytes with every colour-code pair removed.
    std::string SelectedText() const;

    // The text offset under a point. Lines are lineHeight high from topLine down to
    // clientHeight; their text starts at x textLeft.
    Hit HitTest(size_t topLine, int lineHeight, int clientHeight, float textLeft, float x,
                float y) const;
    // The word a double click takes, or none. A user name is written in angle brackets or ends
    // in "_" and five digits; clicking left of that "_" leaves the digits out.
    std::optional<Word> DoubleClickWord(const Hit& hit) const;
    // The word of a right-button press: only user names count, the brackets may stand outside
    // the word behind a colour-code pair, and the digits are always kept.
    std::optional<Word> RightClickWord(const Hit& hit) const;

    static std::string StripColorCodes(std::string_view text);

  private:
    struct Block {
        uint64_t start = 0;            // first byte
        uint64_t end = 0;              // past the last byte
        uint64_t firstStart = 0;       // first byte still shown
        uint64_t firstChar = 0;        // index of the character there
        uint64_t posBase = 0;          // character index of positions[0]
        std::vector<float> positions;  // x after each character, from the text's start
        bool utf8 = true;
    };
    struct Break {
        uint64_t end;
        uint64_t next;
        uint64_t nextChar;
        uint32_t chars;
        uint8_t color;
    };

    Block& BlockAt(uint64_t id) { return m_blocks[id - m_firstBlock]; }
    const Block& BlockAt(uint64_t id) const { return m_blocks[id - m_firstBlock]; }
    float Position(const Block& block, uint64_t charIndex) const;
    void MeasureBlock(Block& block, const Measure& measure);
    Break BreakLine(const Block& block, uint64_t pos, uint64_t charIndex, uint8_t color,
                    float wrapWidth) const;
    // Makes the display lines of one block; false when the view is full.
    void WrapBlock(uint64_t id, uint8_t color, float wrapWidth, size_t& dropped);
    void PushLine(const Line& line, size_t& dropped);
    void DropFrontLine();
    void ReleaseFront();
    size_t Limit() const;
    std::optional<Word> NameWord(uint64_t start, uint64_t end, uint64_t clicked,
                                 bool rightClick) const;

    std::string m_text;
    uint64_t m_textBase = 0;  // offset of m_text[0]
    uint64_t m_front = 0;     // first offset still shown
    std::deque<Block> m_blocks;
    uint64_t m_firstBlock = 0;
    std::deque<Line> m_lines;
    uint8_t m_frontColor = kFirstColor;  // colour in effect at m_front
    size_t m_backscroll = kDefaultBackscroll;
    uint64_t m_anchor = 0;
    uint64_t m_end = 0;
};

}  // namespace ui
