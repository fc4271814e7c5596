/*
 * Checks how a name sent by a peer becomes a single local file name, and how that name becomes a
 * path that must resolve inside a given folder. The first test is pure string work: a table of
 * remote names goes through LocalNameForRemote, and each result is also held to rules that apply
 * whatever the input. The other tests use a real directory tree with symbolic links, rebuilt for
 * each test by the fixture, because containment depends on where links lead and not on the path's
 * text. They share one fixed hash, so expected incomplete names can be written out in full.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/Codepage.h"
#include "core/IncompleteName.h"
#include "support/TempDir.h"
#include "transfers/IncomingName.h"

using testsupport::TempDir;

namespace {

// Longest plain name that still leaves room for the incomplete prefix, the tail and a "(999)".
// Expected values below are built from it, so they follow if either constant changes.
constexpr size_t kMaxPlain = kMaxLocalNameBytes - kIncompleteNameReserve;

std::string Repeat(const std::string& piece, size_t times) {
    // The std::string fill constructor repeats one byte only; this also repeats multi-byte
    // characters.
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

ContentHash SongHash() {
    ContentHash hash{};
    // Rising bytes 00 to 0f make the byte order visible wherever the hash is written into a name.
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i);
    return hash;
}

TEST(IncomingName, RemoteNamesBecomeSafeFileNames) {
    const std::string e = "\xC3\xA9";  // é
    // The explicit length 11 keeps the embedded NUL, which would otherwise end the string. The
    // literal is split so that the "b" is not read as another digit of \x1f.
    const std::string controls(
        "a\x01\x1f"
        "b\x7f\0c.txt",
        11);
    struct Case {
        const char* what;
        std::string remote, local;
    };
    // Several rows fix an order of steps. ".\x01." is ".." once the control byte goes, so the dot
    // check must come after the stripping. 200 bytes of E9 grow to 400 in UTF-8, so the length
    // must be measured after conversion. C3 A9 E9 is not valid UTF-8 as a whole, so all three
    // bytes are read as Windows-1252, and the leading é turns into two characters. Halving
    // kMaxPlain rounds down, because a cut may not split a two-byte character.
    const Case cases[] = {
        {"a plain name", "song.mp3", "song.mp3"},
        {"a share path", "Music\\A Band\\song.mp3", "song.mp3"},
        {"a local-style path", "/etc/passwd", "passwd"},
        {"..", "..", "_"},
        {".", ".", "_"},
        {"empty", "", "_"},
        {"a folder only", "Music\\", "_"},
        {"climbing", "a/../../b", "b"},
        {"climbing to the end", "a/b/..", "_"},
        {"a network share", "\\\\srv\\x", "x"},
        {"three dots are a name", "...", "..."},
        {"control bytes", controls, "abc.txt"},
        {"dots left once the controls go", ".\x01.", "_"},
        {"only controls", "\x1b\x07", "_"},
        {"a newline", "two\nlines.txt", "twolines.txt"},
        {"valid UTF-8 stays", "\xC3\xBCn\xC3\xAF \xE2\x99\xAA.mp3",
         "\xC3\xBCn\xC3\xAF \xE2\x99\xAA.mp3"},
        {"Windows-1252 becomes UTF-8", "caf\xE9 \x80.mp3", "caf" + e + " \xE2\x82\xAC.mp3"},
        {"one bad byte converts the whole name", e + "\xE9", "\xC3\x83\xC2\xA9" + e},
        {"300 bytes keep a short extension", std::string(296, 'x') + ".mp3",
         std::string(kMaxPlain - 4, 'x') + ".mp3"},
        {"300 bytes without a dot", std::string(300, 'x'), std::string(kMaxPlain, 'x')},
        {"300 bytes with a long extension", "a." + std::string(298, 'b'),
         "a." + std::string(kMaxPlain - 2, 'b')},
        {"300 bytes of two-byte characters", Repeat(e, 150), Repeat(e, kMaxPlain / 2)},
        {"a cut falls before a whole character", Repeat(e, 148) + ".txt",
         Repeat(e, (kMaxPlain - 4) / 2) + ".txt"},
        {"a cut after conversion", std::string(200, '\xE9'), Repeat(e, kMaxPlain / 2)},
        {"the folder part does not count", std::string(300, 'd') + "/short.txt", "short.txt"},
        // Shown as "...exe.mp3" by the override: on disk it is what it is.
        {"a right-to-left override",
         "\u202e"
         "evil\u202d"
         "3pm.exe",
         "evil3pm.exe"},
        {"embeddings and marks",
         "\u202a"
         "a\u202b"
         "b\u202c"
         "c\u200e"
         "d\u200f"
         "e.mp3",
         "abcde.mp3"},
        {"isolates around a fake extension", "song\u2066.mp3\u2069.exe", "song.mp3.exe"},
        {"zero-width characters in the extension",
         "x.ex\u200b"
         "e\u200c\u200d",
         "x.exe"},
        {"a word joiner, a byte-order mark, an Arabic letter mark",
         "\u2060"
         "a\ufeff"
         "b\u061c.txt",
         "ab.txt"},
        {"only format characters", "\u202e\u200b", "_"},
        {"dots left once the format characters go", ".\u200b.", "_"},
        {"visible neighbours stay",
         "a\u2011"
         "b\u2010"
         "c\u2070.txt",
         "a\u2011"
         "b\u2010"
         "c\u2070.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string local = LocalNameForRemote(c.remote);
        EXPECT_EQ(local, c.local);
        // What holds for any name: one safe component that still takes an incomplete tail and
        // a "(999)" within the filesystem's limit.
        EXPECT_FALSE(local.empty() || local == "." || local == "..");
        EXPECT_EQ(local.find_first_of("/\\"), std::string::npos);
        // Plain char may be signed, which would make UTF-8 bytes from 0x80 up negative and thus
        // below 0x20; the cast prevents that.
        for (char ch : local) EXPECT_FALSE(static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F);
        EXPECT_TRUE(IsValidUtf8(local));
        for (size_t pos = 0; pos < local.size();) {
            char32_t cp = 0;
            const size_t len = Utf8SequenceAt(local, pos, &cp);
            // A zero length would leave pos where it is and loop forever, so this has to end the
            // test.
            ASSERT_NE(len, 0u);
            EXPECT_FALSE(IsHiddenFormatCharacter(cp)) << std::hex << static_cast<uint32_t>(cp);
            pos += len;
        }
        // The two sizes give the two tail forms. For 3000000 the prefix takes 15 bytes and the
        // tail 60, so with the 5 for "(999)" a name grows by 80; the form for 5 GiB is shorter.
        for (uint64_t size : {uint64_t{3000000}, uint64_t{5} << 30}) {
            const std::string written =
                MakeIncompleteName(local, SongHash(), size, 0, 128, 44100, 180);
            EXPECT_LE(written.size() + 5, kMaxLocalNameBytes);
        }
    }
}

// A folder "in" with a sub-folder, a link inside pointing outside, one staying inside, and a
// neighbour whose name begins like it.
class IncomingPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        // Parents come before children, since mkdir creates one level only.
        for (const char* folder : {"in", "in/sub", "outside", "in2"})
            ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
        TempDir::WriteFile(dir.File("in/there.txt"), "x");
        TempDir::WriteFile(dir.File("outside/secret"), "x");
        // Relative link targets are resolved from the link's own folder, so "../outside" in "in"
        // means the neighbour of "in".
        ASSERT_EQ(symlink("../outside", dir.File("in/away").c_str()), 0);
        ASSERT_EQ(symlink("../outside/secret", dir.File("in/secret").c_str()), 0);
        // symlink does not need its target to exist. Opening this link to create a file would make
        // "none" in the outside folder.
        ASSERT_EQ(symlink("../outside/none", dir.File("in/dangling").c_str()), 0);
        ASSERT_EQ(symlink("sub", dir.File("in/stays").c_str()), 0);
        ASSERT_EQ(symlink("in", dir.File("alias").c_str()), 0);
    }
    // Ends in a slash, so names can be appended directly; the tests pass dir.File("in") where they
    // want the form without it.
    std::string In() const { return dir.File("in") + "/"; }

    TempDir dir;
};

TEST_F(IncomingPaths, RealPathsMustLieInside) {
    struct Case {
        std::string folder, path;
        bool inside;
    };
    const std::string in = In();
    // The last component may be missing, as with "new.txt", but its folder must exist. The alias
    // rows need links resolved on both sides, and the "in2" row fails a bare comparison of leading
    // text.
    const Case cases[] = {
        {in, in + "new.txt", true},
        {in, in + "there.txt", true},
        {dir.File("in"), in + "new.txt", true},  // the folder without its slash
        {in, in + "sub/new.txt", true},
        {in, in + "sub/../new.txt", true},
        {in, in + "stays/new.txt", true},  // a link that stays inside
        {in, in + "away/new.txt", false},  // a symlinked folder pointing outside
        {in, in + "away/secret", false},
        {in, in + "secret", false},    // a link in the file's place
        {in, in + "dangling", false},  // one that would create a file outside
        {in, in + "../outside/new.txt", false},
        {in, dir.File("in2/new.txt"), false},  // only the name's beginning is shared
        {in, dir.File("in"), false},           // the folder is no file in it
        {in, in, false},
        {in, in + ".", false},
        {in, in + "..", false},
        {in, in + "none/new.txt", false},                 // a folder that is not there
        {dir.File("alias") + "/", in + "new.txt", true},  // the folder through a link
        {in, dir.File("alias/new.txt"), true},
        {dir.File("missing") + "/", dir.File("missing/new.txt"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathInsideFolder(c.folder, c.path), c.inside) << c.path;
}

TEST_F(IncomingPaths, NewDownloadsGetAnIncompleteNameInside) {
    const std::string in = In();
    // After "song" come the hash as four 32-bit words, each with its lowest byte last (00 01 02 03
    // gives 03020100), then 002dc6c0 for 3000000, 0080 for 128, 0000ac44 for 44100 and 000000b4
    // for 180.
    const std::string example =
        "__INCOMPLETE___song03020100070605040b0a09080f0e0d0c002dc6c000800000ac44000000b4.mp3";
    const std::string remoteIncomplete = "Share\\" + example;
    struct Case {
        const char* what;
        std::string folder, remote;
        uint64_t size;
        std::string expected;
    };
    // The size passed in decides, not the one in a peer's name: with 0 even an incomplete name is
    // reduced to "song.mp3". Old prefixes and tails are removed until none is left, and only after
    // control bytes are gone; substr(15) skips the prefix so that \x01 can sit right behind it.
    // The 5 GiB tail has the hash in plain byte order, then the size 0x140000000 with its low word
    // first, 40000000 00000001, and a closing "z". A refused path comes back as an empty string.
    const Case cases[] = {
        {"a new download", in, "Music\\song.mp3", 3000000, in + example},
        {"the folder without its slash", dir.File("in"), "song.mp3", 3000000, in + example},
        {"an empty file keeps its plain name", in, "Music\\song.mp3", 0, in + "song.mp3"},
        {"a peer's incomplete file", in, remoteIncomplete, 3000000, in + example},
        {"a peer's incomplete file, empty", in, remoteIncomplete, 0, in + "song.mp3"},
        {"named incomplete twice", in, MakeIncompleteName(example, SongHash(), 9, 0, 1, 2, 3),
         3000000, in + example},
        {"incomplete once the controls go", in, "__INCOMPLETE___\x01" + example.substr(15), 3000000,
         in + example},
        {"5 GiB", in, "song.mp3", 5ULL << 30,
         in + "__INCOMPLETE___song000102030405060708090a0b0c0d0e0f4000000000000001z.mp3"},
        {"climbing out", in, "..\\..\\song.mp3", 3000000, in + example},
        {"nothing left of the name", in, "..", 0, in + "_"},
        {"a link to outside in the name's place", in, "secret", 0, ""},
        {"a folder that is not there", dir.File("missing") + "/", "song.mp3", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NewIncompletePath(c.folder, c.remote, SongHash(), c.size, 128, 44100, 180),
                  c.expected);
    }
}

TEST_F(IncomingPaths, LongNamesStayWithinTheLimit) {
    const std::string remote = std::string(296, 'n') + ".mp3";
    const std::string path = NewIncompletePath(In(), remote, SongHash(), 3000000, 128, 44100, 180);
    // rfind from position 0 can match only at the start. This must hold before the substr below,
    // which throws if the path is shorter than the folder, as an empty result would be.
    ASSERT_EQ(path.rfind(In(), 0), 0u);
    const std::string name = path.substr(In().size());
    EXPECT_LE(name.size() + 5, kMaxLocalNameBytes);
    IncompleteNameParts parts;
    // Reading the name back shows that shortening removed bytes from the plain part and left the
    // prefix, tail and extension whole.
    ASSERT_TRUE(ParseIncompleteName(path, parts));
    EXPECT_EQ(parts.prefixLength, 15);
    EXPECT_EQ(parts.size, 3000000u);
    EXPECT_EQ(GetPathFileName(parts.plainPath), std::string(kMaxPlain - 4, 'n') + ".mp3");
    // The file can really be made under that name.
    TempDir::WriteFile(path, "x");
    EXPECT_EQ(TempDir::ReadFile(path), "x");
}

}  // namespace
