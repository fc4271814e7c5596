#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

#if defined(__SANITIZE_ADDRESS__)
#define TULGO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULGO_TEST_ASAN 1
#endif
#endif
#ifdef TULGO_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes under test in the middle of a larger block whose guard bytes on both sides are
// poisoned (with ASan) and hold 0xEE (without): a read outside the span either aborts the test
// or shows up as a non-zero result.
class Guarded {
  public:
    static constexpr size_t kGuard = 64;

    explicit Guarded(const Bytes& bytes) : m_block(kGuard + bytes.size() + kGuard, 0xEE) {
        std::copy(bytes.begin(), bytes.end(), m_block.begin() + kGuard);
        Poison(true);
    }
    ~Guarded() { Poison(false); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    std::span<const uint8_t> Span() const {
        return {m_block.data() + kGuard, m_block.size() - 2 * kGuard};
    }

  private:
    void Poison([[maybe_unused]] bool on) {
#ifdef TULGO_TEST_ASAN
        uint8_t* front = m_block.data();
        uint8_t* back = m_block.data() + m_block.size() - kGuard;
        if (on) {
            ASAN_POISON_MEMORY_REGION(front, kGuard);
            ASAN_POISON_MEMORY_REGION(back, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(front, kGuard);
            ASAN_UNPOISON_MEMORY_REGION(back, kGuard);
        }
#endif
    }

    std::vector<uint8_t> m_block;
};

TEST(ByteReader, IntegersInBothOrders) {
    const Bytes bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    Guarded g(bytes);
    struct Case {
        const char* name;
        uint64_t (*read)(ByteReader&);
        uint64_t want;
        size_t size;
    };
    const Case cases[] = {
        {"U8", [](ByteReader& r) -> uint64_t { return r.U8(); }, 0x01, 1},
        {"U16Le", [](ByteReader& r) -> uint64_t { return r.U16Le(); }, 0x0201, 2},
        {"U16Be", [](ByteReader& r) -> uint64_t { return r.U16Be(); }, 0x0102, 2},
        {"U32Le", [](ByteReader& r) -> uint64_t { return r.U32Le(); }, 0x04030201, 4},
        {"U32Be", [](ByteReader& r) -> uint64_t { return r.U32Be(); }, 0x01020304, 4},
        {"U64Le", [](ByteReader& r) -> uint64_t { return r.U64Le(); }, 0x0807060504030201, 8},
        {"U64Be", [](ByteReader& r) -> uint64_t { return r.U64Be(); }, 0x0102030405060708, 8},
    };
    for (const Case& c : cases) {
        ByteReader whole(g.Span());
        EXPECT_EQ(c.read(whole), c.want) << c.name;
        EXPECT_TRUE(whole.Ok()) << c.name;
        EXPECT_EQ(whole.Position(), c.size) << c.name;

        // One byte short of the value: zero, failed, and no byte of the guard was read.
        ByteReader shortOne(g.Span().subspan(bytes.size() - c.size + 1));
        EXPECT_EQ(c.read(shortOne), 0u) << c.name;
        EXPECT_TRUE(shortOne.Failed()) << c.name;
        EXPECT_EQ(shortOne.Position(), 0u) << c.name;
    }
    // High bits are not sign-extended.
    Guarded high(Bytes{0xFF, 0xFE, 0xFD, 0xFC});
    ByteReader r(high.Span());
    EXPECT_EQ(r.U16Be(), 0xFFFEu);
    EXPECT_EQ(r.U16Le(), 0xFCFDu);
}

TEST(ByteReader, NothingOutsideTheSpanIsRead) {
    Guarded g(Bytes{'a', 'b', 'c'});
    ByteReader r(g.Span());
    EXPECT_EQ(r.Text(4), "");
    EXPECT_TRUE(r.Bytes(4).empty());
    EXPECT_EQ(r.Peek(3), 0);
    EXPECT_EQ(r.Find(0xEE), ByteReader::npos);
    EXPECT_EQ(r.FindLast(0xEE), ByteReader::npos);
    EXPECT_EQ(r.CText(), "");  // no NUL inside: the guard's bytes do not count
    r.Skip(100);
    r.Seek(4);
    EXPECT_TRUE(r.Failed());

    // An empty span reads nothing at all.
    ByteReader empty(g.Span().subspan(3));
    EXPECT_EQ(empty.U8(), 0);
    EXPECT_EQ(empty.TextWhile([](uint8_t) { return true; }), "");
    EXPECT_TRUE(empty.Failed());
}

TEST(ByteReader, FailureIsSticky) {
    Guarded g(Bytes{1, 2, 3, 4, 5});
    ByteReader r(g.Span());
    EXPECT_EQ(r.U16Be(), 0x0102);
    EXPECT_EQ(r.U32Be(), 0u);  // three bytes left: fails without moving
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 2u);
    // The bytes still there are not handed out once the reader failed.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.Text(1), "");
    EXPECT_FALSE(r.Has(1));
    EXPECT_EQ(r.Peek(), 0);
    EXPECT_EQ(r.Find(3), ByteReader::npos);
    r.Seek(0);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, Texts) {
    Guarded g(Bytes{3, 'a', 'b', 'c', 'x', 'y', 0, 'z', 0, 5, 'q'});
    ByteReader r(g.Span());
    EXPECT_EQ(r.CountedText8(), "abc");
    EXPECT_EQ(r.CText(), "xy");
    EXPECT_EQ(r.CText(1), "z");
    EXPECT_TRUE(r.Ok());
    // A count longer than what is left fails and keeps the position.
    EXPECT_EQ(r.CountedText8(), "");
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 9u);

    // A NUL-ended text longer than its limit fails, so does one whose NUL never comes.
    Guarded t(Bytes{'a', 'b', 'c', 0, 'd'});
    ByteReader limited(t.Span());
    EXPECT_EQ(limited.CText(2), "");
    EXPECT_TRUE(limited.Failed());
    ByteReader exact(t.Span());
    EXPECT_EQ(exact.CText(3), "abc");
    EXPECT_EQ(exact.CText(), "");
    EXPECT_TRUE(exact.Failed());
    ByteReader empty(t.Span().subspan(3));
    EXPECT_EQ(empty.CText(0), "");
    EXPECT_TRUE(empty.Ok());
    EXPECT_EQ(empty.Remaining(), 1u);
}

TEST(ByteReader, LookingAhead) {
    ByteReader r(std::string_view("key=value\x01rest\"end\""));
    EXPECT_EQ(r.Find('='), 3u);
    EXPECT_EQ(r.Find('=', 3), ByteReader::npos);  // only the next three bytes
    EXPECT_EQ(r.FindLast('"'), 18u);
    EXPECT_EQ(r.TextWhile([](uint8_t c) { return c != '='; }), "key");
    r.Skip(1);
    EXPECT_EQ(r.TextWhile([](uint8_t c) { return c >= 32; }, 3), "val");
    EXPECT_EQ(r.TextWhile([](uint8_t c) { return c >= 32; }), "ue");
    EXPECT_EQ(r.Peek(), 0x01);
    EXPECT_EQ(r.Peek(1), 'r');
    EXPECT_EQ(r.Position(), 9u);
    r.Seek(0);
    EXPECT_EQ(r.Text(3), "key");
    EXPECT_TRUE(r.Ok());
    r.Seek(r.Size());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());
}

TEST(ByteWriter, FixedVectorsAndRoundTrips) {
    Bytes out;
    ByteWriter w(out);
    w.U8(0x01);
    w.U16Le(0x0302);
    w.U16Be(0x0405);
    w.U32Le(0x09080706);
    w.U32Be(0x0A0B0C0D);
    w.U64Le(0x161514131211100Full);
    w.U64Be(0x1718191A1B1C1D1Eull);
    EXPECT_TRUE(w.CountedText8("ab"));
    w.CText(std::string_view("cd\0ef", 5));  // the NUL ends it
    const uint8_t raw[] = {0xFF, 0x00};
    w.Bytes(raw);
    w.Text("z");
    EXPECT_FALSE(w.CountedText8(std::string(256, 'x')));
    const Bytes want{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                     0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
                     0x1C, 0x1D, 0x1E, 2,    'a',  'b',  'c',  'd',  0,    0xFF, 0x00, 'z'};
    EXPECT_EQ(out, want);
    EXPECT_EQ(w.Size(), want.size());

    Guarded g(out);
    ByteReader r(g.Span());
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16Le(), 0x0302);
    EXPECT_EQ(r.U16Be(), 0x0405);
    EXPECT_EQ(r.U32Le(), 0x09080706u);
    EXPECT_EQ(r.U32Be(), 0x0A0B0C0Du);
    EXPECT_EQ(r.U64Le(), 0x161514131211100Full);
    EXPECT_EQ(r.U64Be(), 0x1718191A1B1C1D1Eull);
    EXPECT_EQ(r.CountedText8(), "ab");
    EXPECT_EQ(r.CText(), "cd");
    EXPECT_EQ(r.Bytes(2).size(), 2u);
    EXPECT_EQ(r.Text(1), "z");
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());

    // The text writer fills a string with the same vocabulary.
    std::string text;
    TextWriter t(text);
    t.U32Le(30001);
    t.Text("\n");
    t.CText("a=1");
    EXPECT_EQ(text, std::string("\x31\x75\x00\x00\na=1\0", 9));
}

}  // namespace
