/*
 * Tests a file class that stores a scrambled payload behind a 16-byte header. Files it writes are
 * decoded by a separate reference implementation and files made by the reference are read back
 * through the class, so an error shared by its own reader and writer would still show. Further
 * tests cover refused headers, paths that must not open, and writes that never finish. The header
 * is handled at the first Read or Write rather than in Open, and new contents take the place of an
 * old file only when Close succeeds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/ScrambledFile.h"
#include "support/ScrambleReference.h"
#include "support/TempDir.h"

using testsupport::ReferenceScramble;
using testsupport::ReferenceUnscramble;
using testsupport::TempDir;

namespace {

// Takes two digits per byte, so "6745" becomes the bytes 0x67 and 0x45. An odd last digit is
// dropped.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The fixed seed gives the same bytes on each run, and a shorter payload is a prefix of a longer
// one. Unsigned overflow wraps by definition; the first step gives x = 3554416254, whose bits 16
// to 23 make the first byte 0xDC.
std::string TestPayload(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

void WriteScrambled(const std::string& path, uint32_t check, const std::string& payload,
                    size_t piece) {
    CScrambledFile f;
    ASSERT_TRUE(f.Open(check, path, CScrambledFile::kWrite | CScrambledFile::kCreate));
    size_t at = 0;
    // The body runs once even for an empty payload, because the header is written by the first
    // Write and a file closed without one stays empty. The piece size must be above zero or the
    // loop would not advance.
    do {
        size_t n = std::min(piece, payload.size() - at);
        f.Write(payload.data() + at, n);
        at += n;
    } while (at < payload.size());
    f.Close();
}

std::string ReadScrambled(const std::string& path, uint32_t check, size_t piece) {
    CScrambledFile f;
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(f.Open(check, path, CScrambledFile::kRead));
    std::string out;
    std::string buf(piece, '\0');
    for (;;) {
        size_t n = f.Read(buf.data(), piece);
        out.append(buf, 0, n);
        // A short read marks the end. When the payload is an exact multiple of the piece, one more
        // read returning 0 ends the loop: 52 bytes read singly take 53 calls.
        if (n < piece) break;
    }
    f.Close();
    return out;
}

size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

}  // namespace

// A fixed header and payload worked out by hand from the format's rules: position 0, 3, 6, ...
// add the key byte, the others XOR it, and the key rolls per byte.
TEST(ScrambledFile, ReadsAKnownFile) {
    // The first twelve bytes are the three header words in little-endian order: 0x01234567 is
    // stored as 67 45 23 01. The fourth word is the check, and the payload follows.
    std::string file = FromHex(
        "67452301efcdab89efbeaddeaa559083"
        "bb304f6880ed1eec9b32c4b01126b18dc46abd13cfac686c5a6a219d3b8634426252c947094cc7b874b730b4"
        "a7fa579af03a1344");
    // The piece starting with \x00 needs its explicit length of 8, or the string would end at
    // once. The parts add up to 16 + 8 + 16 + 12 = 52 bytes.
    std::string payload = std::string("Tulgo settings!\n") +
                          std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8) +
                          "\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17" +
                          "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\xff\xff\xff\xff";
    ASSERT_EQ(payload.size(), 52u);
    // The reference is held against the known bytes too, since the other tests rely on it.
    EXPECT_EQ(ReferenceScramble(kCheckSettings, 0x01234567, 0x89ABCDEF, 0xDEADBEEF, payload), file);

    TempDir dir;
    TempDir::WriteFile(dir.File("k.dat"), file);
    EXPECT_EQ(ReadScrambled(dir.File("k.dat"), kCheckSettings, 1), payload);
}

TEST(ScrambledFile, WrittenFileFollowsTheFormat) {
    TempDir dir;
    std::string path = dir.File("w.dat");
    // Crosses the internal block size and starts writes at every phase of the key.
    std::string payload = TestPayload(200'003);
    // The add/XOR pattern repeats every three bytes. Pieces of 7 start one step further on each
    // time, while pieces of 48 always start at the same step.
    struct Case {
        size_t piece;
        size_t size;
    } cases[] = {{1, 5000},
                 {7, payload.size()},
                 {48, payload.size()},
                 {65'539, payload.size()},
                 {payload.size(), payload.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        std::string expected = payload.substr(0, c.size);
        WriteScrambled(path, kCheckContacts, expected, c.piece);
        std::string file = TempDir::ReadFile(path);
        EXPECT_EQ(file.size(), 16 + expected.size());
        auto plain = ReferenceUnscramble(file, kCheckContacts);
        ASSERT_TRUE(plain);
        // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, up to
        // 200,003 bytes each.
        EXPECT_TRUE(*plain == expected);
    }
    // Five writes to one path must leave one file, with nothing extra beside it.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(ScrambledFile, ReadingInAnyPiecesGivesTheSamePayload) {
    TempDir dir;
    std::string path = dir.File("r.dat");
    std::string payload = TestPayload(150'001);
    TempDir::WriteFile(path, ReferenceScramble(kCheckIgnore, 0xCAFEBABE, 7, 0x80000000, payload));
    // The last two sizes end differently: a piece as long as the payload needs a second read that
    // returns 0, while one 100 bytes longer comes back short at once.
    for (size_t piece : {size_t(1), size_t(7), size_t(48), size_t(65'536), size_t(70'001),
                         payload.size(), payload.size() + 100}) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(ReadScrambled(path, kCheckIgnore, piece) == payload);
    }
}

TEST(ScrambledFile, SamePayloadTwiceGivesTwoFilesThatBothReadBack) {
    TempDir dir;
    std::string payload = TestPayload(1000);
    WriteScrambled(dir.File("a.dat"), kCheckLibrary, payload, payload.size());
    WriteScrambled(dir.File("b.dat"), kCheckLibrary, payload, payload.size());
    // The header words differ from file to file and the scrambling depends on them, so equal
    // payloads do not give equal files.
    EXPECT_NE(TempDir::ReadFile(dir.File("a.dat")), TempDir::ReadFile(dir.File("b.dat")));
    EXPECT_EQ(ReadScrambled(dir.File("a.dat"), kCheckLibrary, 100), payload);
    EXPECT_EQ(ReadScrambled(dir.File("b.dat"), kCheckLibrary, 100), payload);
}

TEST(ScrambledFile, BadHeaderIsRefusedBeforeAnyPayloadByte) {
    TempDir dir;
    std::string good = ReferenceScramble(kCheckSettings, 1, 2, 3, "payload bytes");
    std::string corrupted = good;
    // Byte 5 lies in the second header word. That word was 2, stored as 02 00 00 00, and becomes
    // 0x0102, so the check no longer fits.
    corrupted[5] ^= 0x01;
    struct Case {
        const char* what;
        std::string file;
        uint32_t check;
    } cases[] = {
        {"another kind's constant", good, kCheckOpenNapConfig},
        {"damaged random word", corrupted, kCheckSettings},
        {"15 bytes", good.substr(0, 15), kCheckSettings},
        {"empty", "", kCheckSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.File("h.dat");
        TempDir::WriteFile(path, c.file);
        CScrambledFile f;
        // Open succeeds even for the empty file; the refusal comes from the first Read.
        ASSERT_TRUE(f.Open(c.check, path, CScrambledFile::kRead));
        char buf[32];
        // The filler shows whether Read touched the buffer before it threw.
        std::memset(buf, 0x5E, sizeof buf);
        try {
            f.Read(buf, sizeof buf);
            ADD_FAILURE() << "no exception";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::Cause::kGeneric);
            // -1 stands where a system error code would be: the contents were refused, no system
            // call failed.
            EXPECT_EQ(e.GetOsError(), -1);
        }
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\x5E'));
        // It stays refused: a second read does not take the payload for a header.
        EXPECT_THROW(f.Read(buf, 1), CFileException);
    }
    // Zero bytes asked for still test the header.
    TempDir::WriteFile(dir.File("z.dat"), good);
    CScrambledFile f;
    ASSERT_TRUE(f.Open(kCheckAgreement, dir.File("z.dat"), CScrambledFile::kRead));
    EXPECT_THROW(f.Read(nullptr, 0), CFileException);
}

TEST(ScrambledFile, EmptyPayloadAndEmptyFile) {
    TempDir dir;
    std::string path = dir.File("e.dat");
    {
        // The constructor takes flags, path, check, the reverse of Open, and reports failure by
        // throwing instead of returning false.
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Write("", 0);
        f.Close();
    }
    std::string file = TempDir::ReadFile(path);
    EXPECT_EQ(file.size(), 16u);
    EXPECT_EQ(ReferenceUnscramble(file, kCheckSettings), std::string());
    EXPECT_EQ(ReadScrambled(path, kCheckSettings, 10), "");

    // Opened for writing and closed with no Write: the file is there and empty.
    {
        // This replaces the 16-byte file from the block above, so the empty result also shows that
        // the old contents are gone.
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Close();
    }
    EXPECT_EQ(TempDir::ReadFile(path), "");
}

TEST(ScrambledFile, OpenFailures) {
    TempDir dir;
    CScrambledFile f;
    EXPECT_FALSE(f.Open(kCheckSettings, dir.File("missing.dat"), CScrambledFile::kRead));
    EXPECT_FALSE(f.IsOpen());
    // Write without create needs an existing file.
    EXPECT_FALSE(f.Open(kCheckSettings, dir.File("missing.dat"), CScrambledFile::kWrite));
    EXPECT_FALSE(f.Open(kCheckSettings, dir.File("no/such/folder.dat"),
                        CScrambledFile::kWrite | CScrambledFile::kCreate));
    EXPECT_FALSE(f.Open(kCheckSettings, dir.Path(), CScrambledFile::kRead));
    EXPECT_FALSE(f.Open(kCheckSettings, dir.File("x.dat"), 0));

    // Only a regular file under the cap is read: a FIFO is refused without waiting for a
    // writer, a symbolic link is not followed, an oversized file is not taken in.
    const std::string real = dir.File("real.dat");
    {
        CScrambledFile w(CScrambledFile::kWrite | CScrambledFile::kCreate, real, kCheckSettings);
        w.Write("payload");
        w.Close();
    }
    const std::string fifo = dir.File("fifo.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(real, dir.File("link.dat"));
    const std::string huge = dir.File("huge.dat");
    TempDir::WriteFile(huge, "");
    // truncate needs an existing file, hence the empty one written first. It only extends the
    // length to 50 MiB, without writing that much data.
    ASSERT_EQ(truncate(huge.c_str(), 50 * 1024 * 1024), 0);
    const std::pair<std::string, int> refused[] = {
        {fifo, EINVAL}, {dir.File("link.dat"), ELOOP}, {huge, EFBIG}};
    for (const auto& [path, err] : refused) {
        EXPECT_FALSE(f.Open(kCheckSettings, path, CScrambledFile::kRead)) << path;
        // errno is part of what Open promises here, so it has to be read before another call can
        // change it.
        EXPECT_EQ(errno, err) << path;
        EXPECT_FALSE(f.IsOpen());
    }
    // The file is 16 + 7 = 23 bytes long. A cap of 22 refuses it and a cap of 23 lets it in, so
    // the cap itself is still allowed.
    EXPECT_FALSE(f.Open(kCheckSettings, real, CScrambledFile::kRead, 16 + 6));  // its own cap
    ASSERT_TRUE(f.Open(kCheckSettings, real, CScrambledFile::kRead, 16 + 7));
    char got[16] = {};
    EXPECT_EQ(f.Read(got, sizeof got), 7u);
    EXPECT_STREQ(got, "payload");
    f.Close();
    try {
        CScrambledFile g(CScrambledFile::kRead, dir.File("missing.dat"), kCheckSettings);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::kFileNotFound);
        EXPECT_EQ(e.GetOsError(), ENOENT);
    }
    // Calls in the wrong mode throw rather than do something odd.
    char c = 0;
    // f was closed above, so it is open for neither reading nor writing.
    EXPECT_THROW(f.Read(&c, 1), CFileException);
    EXPECT_THROW(f.Write(&c, 1), CFileException);
}

TEST(ScrambledFile, UnfinishedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.File("keep.dat");
    TempDir::WriteFile(path, "old contents");

    // Destroyed without Close, as during exception unwinding.
    try {
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Write(TestPayload(100'000));
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(TempDir::ReadFile(path), "old contents");

    // The disk fills up half way (a file size limit stands in for it).
    struct sigaction ignore {
    }, old{};
    // By default SIGXFSZ ends the process. Once ignored, a write past the limit fails with an
    // error that the class can turn into an exception.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    // The limit holds for the whole process, so it is put back before the results are checked.
    small.rlim_cur = 40'000;
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Write(TestPayload(300'000));
        // The failure may surface in Write or in Close; either one satisfies the test.
        f.Close();
    } catch (const CFileException& e) {
        threw = true;
        EXPECT_EQ(e.GetCause(), CFileException::Cause::kDiskFull);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_EQ(TempDir::ReadFile(path), "old contents");

    // The folder goes away before Close: Close reports it.
    std::string sub = dir.File("sub");
    std::filesystem::create_directory(sub);
    CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, sub + "/gone.dat",
                     kCheckSettings);
    f.Write("abc", 3);
    std::filesystem::remove_all(sub);
    EXPECT_THROW(f.Close(), CFileException);
    // A Close that throws must still leave the object closed.
    EXPECT_FALSE(f.IsOpen());
    // Only keep.dat is left: none of the abandoned writes may leave a partial file behind.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}
