/*
 * Checks how ChatBuffer wraps, trims, selects and hit tests chat text, using a fixed character
 * width so that expected positions can be worked out by hand. Append measures the characters and
 * cuts the text into lines, which the tests read back through offsets that keep their meaning when
 * older lines are dropped. Lines strips colour codes before comparing, so colour is checked
 * through startColor, endColor and Segments instead. The word tests go through CheckWords and
 * WordAt, which turn a byte index into a click position, pass it to HitTest and hand the hit to
 * the word lookup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ChatBuffer.h"

using ui::ChatBuffer;

namespace {

constexpr float kCharWidth = 10;
constexpr int kLineHeight = 10;
// Text begins 2 units in, so x = 0 lies outside the text area, and kLeft + 25 falls on the
// character with index 2.
constexpr float kLeft = 2;

// Every character is 10 units wide.
const ChatBuffer::Measure kFixed = [](char32_t) { return kCharWidth; };

// Room for n characters.
float Width(int n) {
    // The extra half character keeps comparisons away from the exact edge: Width(5) is 55, which
    // holds five characters (50) but not six (60). Width(0) is 5, narrower than one character.
    return n * kCharWidth + 5;
}

std::string LineText(const ChatBuffer& b, size_t i) {
    // start is an offset into the buffer's whole text, not into the line, and length leaves out
    // the line terminator.
    const ChatBuffer::Line& line = b.LineAt(i);
    return ChatBuffer::StripColorCodes(b.Bytes(line.start, line.start + line.length));
}

std::vector<std::string> Lines(const ChatBuffer& b) {
    std::vector<std::string> out;
    for (size_t i = 0; i < b.LineCount(); ++i) out.push_back(LineText(b, i));
    return out;
}

using L = std::vector<std::string>;

TEST(ChatBufferTest, LinesBreakAtTheLastBlankThatFitsOrInsideAWord) {
    struct Case {
        std::string text;
        int fit;
        L lines;
    };
    // The blank at a break belongs to neither line, as in "ab cd" and "ef gh". In "abcdefg hi" the
    // blank lies beyond the fifth character, so the word itself is cut and "fg hi" then fits
    // exactly.
    const Case cases[] = {
        {"abcdefghij", 5, {"abcde", "fghij"}},
        {"ab cd ef gh", 5, {"ab cd", "ef gh"}},
        {"abc defgh", 5, {"abc", "defgh"}},
        {"abcdefg hi", 5, {"abcde", "fg hi"}},
        {"one\r\ntwo\r\n", 20, {"one", "two"}},
        {"one\rtwo", 20, {"one", "two"}},
        {"\r\n\r\nx", 20, {"", "", "x"}},
        {"   ab", 3, {"   ", "ab"}},        // blanks before the first word are no break opportunity
        {"wide", 0, {"w", "i", "d", "e"}},  // nothing fits: still a character per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ChatBuffer b;
        b.Append(c.text, kFixed, Width(c.fit));
        EXPECT_EQ(Lines(b), c.lines);
    }
}

TEST(ChatBufferTest, ALineHoldsAtMost800Bytes) {
    ChatBuffer b;
    // The width is far too large to force a break, so the byte limit alone splits the text: 2000 =
    // 800 + 800 + 400.
    b.Append(std::string(2000, 'x'), kFixed, 1e9f);
    ASSERT_EQ(b.LineCount(), 3u);
    EXPECT_EQ(b.LineAt(0).length, ChatBuffer::kLookaheadBytes);
    EXPECT_EQ(b.LineAt(2).length, 400u);
}

TEST(ChatBufferTest, MultibyteCharactersAreOneCharacterEach) {
    struct Case {
        std::string text;
        uint32_t chars;
        bool utf8;
    };
    // In the first text two bytes form one character, so six bytes count as 5. In the second, E9
    // followed by "l" is not valid UTF-8, so the bytes count singly. The result is kept per block,
    // which is why it is looked up through the line's block.
    const Case cases[] = {
        {"h\xC3\xA9llo", 5, true},  // UTF-8
        {"h\xE9llo", 5, false},     // Windows-1252
        {"\x03\xE9"
         "ab\xC3\xA9",
         3, true},  // a colour code byte above 127 does not count
    };
    for (const Case& c : cases) {
        ChatBuffer b;
        b.Append(c.text, kFixed, Width(100));
        ASSERT_EQ(b.LineCount(), 1u);
        EXPECT_EQ(b.LineAt(0).chars, c.chars);
        EXPECT_EQ(b.IsUtf8(b.LineAt(0).block), c.utf8);
    }
    // A break never splits a sequence.
    ChatBuffer b;
    // Six bytes make three characters; two fit, so the break falls after byte 4.
    b.Append("\xC3\xA9\xC3\xA9\xC3\xA9", kFixed, Width(2));
    EXPECT_EQ(Lines(b), (L{"\xC3\xA9\xC3\xA9", "\xC3\xA9"}));
}

TEST(ChatBufferTest, ColourCodesCarryAcrossLinesAndAppends) {
    // A colour code is the byte 03 plus one more byte naming the colour. The texts have no line
    // terminator, yet each Append starts a new line, so four calls give four lines.
    ChatBuffer b;
    b.Append(
        "\x03"
        "2blue\x03"
        ":red",
        kFixed, Width(100));
    b.Append("still red", kFixed, Width(100));
    b.Append("cut\x03", kFixed, Width(100));  // a code byte missing: entry 0 follows
    b.Append("zero", kFixed, Width(100));
    ASSERT_EQ(b.LineCount(), 4u);
    EXPECT_EQ(b.LineAt(0).startColor, ChatBuffer::kFirstColor);
    EXPECT_EQ(b.LineAt(0).endColor, ':');
    EXPECT_EQ(b.LineAt(1).startColor, ':');
    EXPECT_EQ(b.LineAt(2).endColor, 0);
    EXPECT_EQ(b.LineAt(3).startColor, 0);

    // The line opens with a colour code, so the first segment is empty and still has the starting
    // colour. "blue" then takes 4 characters, which puts "red" at x = 40.
    const std::vector<ChatBuffer::Segment> segs = b.Segments(0);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].chars, 0u);
    EXPECT_EQ(segs[0].color, ChatBuffer::kFirstColor);
    EXPECT_EQ(segs[1].color, '2');
    EXPECT_EQ(segs[1].chars, 4u);
    EXPECT_EQ(segs[2].color, ':');
    EXPECT_FLOAT_EQ(segs[2].x, 4 * kCharWidth) << "a colour code takes no room";

    // A wrapped line starts in the colour the previous one ended in.
    ChatBuffer w;
    // Without the code the text reads "aa bb cc"; "aa bb" needs 50 of the 55 units, so "cc" wraps
    // and has to inherit colour 5.
    w.Append(
        "aa \x03"
        "5bb cc",
        kFixed, Width(5));
    ASSERT_EQ(w.LineCount(), 2u);
    EXPECT_EQ(w.LineAt(1).startColor, '5');
}

TEST(ChatBufferTest, BackscrollDropsTheOldestLinesAndKeepsTheSelection) {
    ChatBuffer b;
    ASSERT_EQ(b.Backscroll(), 300u);
    for (int i = 0; i < 300; ++i) b.Append("line " + std::to_string(i) + "\r\n", kFixed, Width(50));
    EXPECT_EQ(b.LineCount(), 300u);
    const ChatBuffer::Line& target = b.LineAt(10);
    b.SetSelection(target.start, target.start + target.length);
    ASSERT_EQ(b.SelectedText(), "line 10");

    EXPECT_EQ(b.Append("line 300\r\n", kFixed, Width(50)), 1u);
    EXPECT_EQ(b.LineCount(), 300u);
    EXPECT_EQ(LineText(b, 0), "line 1");
    EXPECT_EQ(LineText(b, 299), "line 300");
    EXPECT_EQ(b.SelectedText(), "line 10");

    // A selection reaching into dropped text starts at the oldest line kept.
    b.SetSelection(b.FrontOffset(), b.LineAt(1).start + 4);
    b.Append("line 301\r\n", kFixed, Width(50));
    EXPECT_EQ(b.SelectedText(), "line");
}

TEST(ChatBufferTest, TrimmingInsideOneAppendedTextKeepsTheRewrapConsistent) {
    ChatBuffer b;
    b.SetBackscroll(3);
    // Wrapping gives four lines but only three are kept, so "aaaaa" is dropped from within a
    // single text, together with the colour code in front of it.
    b.Append(
        "\x03"
        "5aaaaa bbbbb ccccc ddddd",
        kFixed, Width(5));
    EXPECT_EQ(Lines(b), (L{"bbbbb", "ccccc", "ddddd"}));
    const ChatBuffer::Line& c = b.LineAt(1);
    b.SetSelection(c.start, c.start + c.length);

    // Wider: the kept part of the text is wrapped again from its first kept line.
    b.Rewrap(Width(11));
    EXPECT_EQ(Lines(b), (L{"bbbbb ccccc", "ddddd"}));
    EXPECT_EQ(b.LineAt(0).startColor, '5') << "the colour in effect at the front is kept";
    EXPECT_EQ(b.SelectedText(), "ccccc");

    // Narrower again, and past the backscroll.
    b.SetBackscroll(2);
    b.Rewrap(Width(5));
    EXPECT_EQ(Lines(b), (L{"ccccc", "ddddd"}));
    EXPECT_EQ(b.SelectedText(), "ccccc");
}

TEST(ChatBufferTest, RewrapUsesTheStoredPositionsOnly) {
    int measured = 0;
    const ChatBuffer::Measure counting = [&](char32_t) {
        ++measured;
        return kCharWidth;
    };
    ChatBuffer b;
    b.Append("abcdef ghijkl", counting, Width(20));
    const int afterAppend = measured;
    // One measurement for each of the 13 characters, the blank included. Rewrap takes no Measure
    // and must work from the positions stored here.
    EXPECT_EQ(afterAppend, 13);
    b.Rewrap(Width(3));
    EXPECT_EQ(measured, afterAppend);
    EXPECT_EQ(Lines(b), (L{"abc", "def", "ghi", "jkl"}));
}

TEST(ChatBufferTest, DisplayLinesNeverExceedTheTableEvenWithALargerBackscroll) {
    ChatBuffer b;
    // The backscroll is above the 17000 lines appended, so the limit reached below is the display
    // table's own.
    b.SetBackscroll(20000);
    for (int i = 0; i < 17000; ++i) b.Append("x\r\n", kFixed, Width(10));
    EXPECT_EQ(b.LineCount(), ChatBuffer::kMaxDisplayLines);
    b.Append("newest", kFixed, Width(10));
    EXPECT_EQ(LineText(b, b.LineCount() - 1), "newest")
        << "new text still shows when the table is full";
}

TEST(ChatBufferTest, MemoryStaysBoundedByTheBackscroll) {
    ChatBuffer b;
    const std::string line = "<someone> a line of chat text that is about sixty bytes long\r\n";
    size_t peakBytes = 0;
    size_t peakPositions = 0;
    for (int i = 0; i < 20000; ++i) {
        b.Append(line, kFixed, Width(1000));
        // Sampling begins once the 300-line backscroll has long been full. The peak is kept rather
        // than the last value, so a temporary rise counts too. With 62 bytes a line the byte limit
        // is 63992, against 1240000 if nothing were freed.
        if (i > 1000) {
            peakBytes = std::max(peakBytes, b.StoredBytes());
            peakPositions = std::max(peakPositions, b.StoredPositions());
        }
    }
    EXPECT_EQ(b.LineCount(), 300u);
    EXPECT_LT(peakBytes, 3 * 300 * line.size() + 8192);
    EXPECT_LT(peakPositions, 3 * 300 * line.size());
}

TEST(ChatBufferTest, ClearEmptiesEverything) {
    ChatBuffer b;
    b.Append(
        "\x03"
        "5abc",
        kFixed, Width(10));
    b.SelectAll();
    b.Clear();
    EXPECT_EQ(b.LineCount(), 0u);
    EXPECT_FALSE(b.HasSelection());
    b.Append("new", kFixed, Width(10));
    // Colour 5 was in effect before Clear, so this fails if the carried colour outlives the text.
    EXPECT_EQ(b.LineAt(0).startColor, ChatBuffer::kFirstColor);
    EXPECT_EQ(Lines(b), L{"new"});
}

TEST(ChatBufferTest, HitTestFindsTheCharacterOrTheNearestLineStart) {
    ChatBuffer b;
    b.Append(
        "abcdef\r\nghi\x03"
        "5jk\r\nlmn",
        kFixed, Width(20));
    const uint64_t l0 = b.LineAt(0).start;
    const uint64_t l1 = b.LineAt(1).start;
    const uint64_t l2 = b.LineAt(2).start;
    struct Case {
        const char* name;
        float x, y;
        uint64_t offset;
        bool miss;
    };
    // A miss still carries an offset: right of the text gives the start of the next line, left of
    // it the start of the same line, and below the last line the end of the text. For "j", x = 35
    // is the fourth character, and the two code bytes move the offset from 3 to 5.
    const Case cases[] = {
        {"third character", kLeft + 25, 5, l0 + 2, false},
        {"first character", kLeft + 1, 5, l0, false},
        {"after a colour code", kLeft + 35, 15, l1 + 5, false},  // "j", behind the code pair
        {"right of a line's text", kLeft + 100, 5, l1, true},
        {"left of the text area", 0, 15, l1, true},
        {"above the view", kLeft + 10, -3, l0, true},
        {"below the last line", kLeft + 10, 95, l2 + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatBuffer::Hit hit = b.HitTest(0, kLineHeight, 100, kLeft, c.x, c.y);
        EXPECT_EQ(hit.offset, c.offset);
        EXPECT_EQ(hit.miss, c.miss);
    }
    // Scrolled: the first line in view is at the top.
    const ChatBuffer::Hit scrolled = b.HitTest(1, kLineHeight, 100, kLeft, kLeft + 1, 5);
    EXPECT_EQ(scrolled.offset, l1);

    ChatBuffer empty;
    EXPECT_TRUE(empty.HitTest(0, kLineHeight, 100, kLeft, 10, 10).miss);
}

// Double click or right press at a character of the line.
struct WordCase {
    const char* name;
    std::string text;
    size_t at;  // byte index into text
    std::optional<std::string> word;
    bool userName;
};

std::optional<ChatBuffer::Word> WordAt(const WordCase& c, bool right, ChatBuffer& b) {
    b.Append(c.text, kFixed, Width(200));
    // Hit test the character at c.at, as a click would.
    const ChatBuffer::Line& line = b.LineAt(0);
    float x = -1;
    for (const ChatBuffer::Segment& seg : b.Segments(0)) {
        if (c.at >= seg.start - line.start && c.at < seg.end - line.start) {
            uint32_t n = 0;
            // Counts bytes as characters, so the case texts must be ASCII. For index 5 in the
            // first colour code case, the segment starts at byte 3 and x = 10, so n is 2 and the
            // click lands at 2 + 10 + 20 + 1 = 33, on "m".
            for (uint64_t o = seg.start; o < line.start + c.at; ++o) ++n;
            x = kLeft + seg.x + n * kCharWidth + 1;
        }
    }
    // x is still -1 when the index lies in no segment, as with 99 in "abc"; the click then goes
    // far to the right of the text.
    const ChatBuffer::Hit hit = x < 0 ? b.HitTest(0, kLineHeight, 100, kLeft, 1000, 5)
                                      : b.HitTest(0, kLineHeight, 100, kLeft, x, 5);
    return right ? b.RightClickWord(hit) : b.DoubleClickWord(hit);
}

void CheckWords(const std::vector<WordCase>& cases, bool right) {
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChatBuffer b;
        const std::optional<ChatBuffer::Word> w = WordAt(c, right, b);
        // A failed ASSERT returns from this function, so the remaining cases are skipped, and w is
        // not read when only one side has a word.
        ASSERT_EQ(w.has_value(), c.word.has_value());
        if (!w) continue;
        EXPECT_EQ(std::string(b.Bytes(w->start, w->end)), *c.word);
        EXPECT_EQ(w->userName, c.userName);
    }
}

TEST(ChatBufferTest, DoubleClickWords) {
    // Where the click lands in a user id matters: on the letters it yields "bob", on the
    // underscore or digits the whole "bob_12345". A blank selects the word before it. Brackets
    // mark a user name only if no colour code stands between them and the word.
    CheckWords(
        {
            {"name in brackets", "<alice> hello", 2, "alice", true},
            {"name part of a user id", "bob_12345 says hi", 1, "bob", true},
            {"digits of a user id", "bob_12345 says hi", 6, "bob_12345", true},
            {"the underscore itself", "bob_12345 says hi", 3, "bob_12345", true},
            {"bracketed user id", "<bob_12345> x", 1, "bob", true},
            {"plain word", "just plain words", 6, "plain", false},
            {"blank behind a word", "just plain words", 10, "plain", false},
            {"one byte is too short", "a b", 0, std::nullopt, false},
            {"blank between blanks", "a   b", 2, std::nullopt, false},
            {"six bytes are no user id", "_12345 x", 2, "_12345", false},
            {"colour codes end the word",
             "<\x03"
             "5name\x03"
             "6> hi",
             5, "name", false},
            {"right of the text", "abc", 99, std::nullopt, false},
        },
        false);
    std::string longWord(81, 'w');
    CheckWords({{"81 bytes are too long", longWord + " x", 3, std::nullopt, false}}, false);
}

TEST(ChatBufferTest, RightClickWords) {
    // Unlike a double click, this yields user names only, looks past colour codes for the
    // brackets, and returns the whole user id even when the click is on its letters.
    CheckWords(
        {
            {"name between colour codes and brackets",
             "<\x03"
             "5name\x03"
             "6> hi",
             5, "name", true},
            {"name in brackets", "<carol> hey", 3, "carol", true},
            {"opening bracket inside, closing outside",
             "<dan\x03"
             "2> yo",
             2, "dan", true},
            {"user id keeps its digits", "bob_12345 says", 1, "bob_12345", true},
            {"plain word", "plain words", 2, std::nullopt, false},
            {"blank", "a  b", 2, std::nullopt, false},
        },
        true);
}

TEST(ChatBufferTest, SelectedTextHasNoColourCodes) {
    ChatBuffer b;
    b.Append(
        "a\x03"
        "2b\x03"
        ":c\r\n",
        kFixed, Width(20));
    // The unfinished code must end with its own text. If it reached into the next one, "x" would
    // be taken as its colour byte and the result would end in "endyz".
    b.Append("end\x03", kFixed, Width(20));
    b.Append("xyz", kFixed, Width(20));
    b.SelectAll();
    EXPECT_EQ(b.SelectedText(), "abc\r\nendxyz");
    EXPECT_EQ(ChatBuffer::StripColorCodes("\x03"
                                          "1one\x03"
                                          "2two\x03"),
              "onetwo");
}

}  // namespace
