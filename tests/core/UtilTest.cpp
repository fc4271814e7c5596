/*
 * Checks small free functions, mostly through tables of input and expected result whose rows sit
 * on both sides of a limit. Functions that depend on the machine, such as random numbers, the
 * processor clock and network interfaces, are checked by properties that hold on any run or with a
 * prepared folder in place of the kernel's files. Functions that edit their argument in place get
 * a fresh copy for each row. The clock test depends on order: a measurement is started first and
 * then asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "core/Util.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

TEST(Util, RandomValuesCoverTheirRange) {
    std::set<uint8_t> bytes;
    // Neutral starting values: OR collects the bits that were ever 1, AND keeps those that were
    // never 0.
    uint32_t orBits = 0, andBits = 0xFFFFFFFFu;
    for (int i = 0; i < 4000; ++i) {
        bytes.insert(RandomByte());
        uint32_t r = Random32();
        orBits |= r;
        andBits &= r;
    }
    // Every bit of the 32 is used, none is stuck; the bytes reach both ends of 0..255.
    EXPECT_EQ(orBits, 0xFFFFFFFFu);
    EXPECT_EQ(andBits, 0u);
    // 4000 draws over 256 values average about 16 for each, so nearly all should appear; 200
    // leaves ample room for chance.
    EXPECT_GT(bytes.size(), 200u);
}

TEST(Util, AdjustMeasuredMhz) {
    struct Case {
        uint32_t mhz, family, expected;
    };
    // For families 6 and 15 a figure below 255 is raised to 300: 254 becomes 300 and 255 stays.
    // Families 5 and 0 keep even a low figure.
    const Case cases[] = {
        {200, 6, 300}, {254, 6, 300},   {255, 6, 255}, {200, 5, 200},
        {0, 15, 300},  {3000, 6, 3000}, {100, 0, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdjustMeasuredMhz(c.mhz, c.family), c.expected)
            << c.mhz << " MHz, family " << c.family;
    }
}

TEST(Util, CpuMhzWaitsForTheMeasurementStartedEarlier) {
    {
        // The file holds kHz, so 200000 reads as 200 MHz. AdjustMeasuredMhz would turn 200 into
        // 300 for family 6, which makes this value show that the kernel's figure skips that step.
        testsupport::FakeSysfs sys("200000\n");
        StartCpuMhzMeasurement(sys.Path());
        EXPECT_EQ(CpuMhz(), 200u) << "the kernel's figure is taken as it is, even a low one";
        EXPECT_EQ(CpuMhz(), 200u) << "asking again gives the same figure";
    }
    {
        testsupport::FakeSysfs sys("2400000\n");
        StartCpuMhzMeasurement(sys.Path());
        EXPECT_EQ(CpuMhz(), 2400u) << "a later start replaces the figure";
    }
    // Without the kernel's figure the clock is counted for a quarter of a second: CpuMhz waits
    // for the count instead of answering 0 while it runs.
    testsupport::TempDir noCpufreq;
    StartCpuMhzMeasurement(noCpufreq.Path());
#if defined(__x86_64__)
    // The real clock differs between machines, so only a low bound is checked.
    EXPECT_GT(CpuMhz(), 100u);
#else
    // On other processors there is no count to fall back on, and the answer is 0.
    EXPECT_EQ(CpuMhz(), 0u);
#endif
}

TEST(Util, GetFileExtensionLower) {
    // The extension is everything after the last dot of the whole string, and folders are not
    // looked at: "/music/album.v2/track" gives "v2/track".
    const std::pair<const char*, const char*> cases[] = {
        {"song.MP3", "mp3"},   {"archive.tar.GZ", "gz"},
        {"README", ""},        {"", ""},
        {"name.", ""},         {"/music/album.v2/track", "v2/track"},
        {"Fünf.Ölig", "Ölig"},  // only ASCII letters fold
        {".hidden", "hidden"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(GetFileExtensionLower(in), out) << in;
}

// Only A-Z fold: bytes between the two letter ranges and bytes of UTF-8 sequences keep their
// place, so "[" sorts before "A" as it does before "a".
TEST(Util, CompareAsciiNoCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Letters compare as lower case: "[" (0x5B) and "_" (0x5F) come before "a" (0x61), and "Z"
    // counts as 0x7A, after "^" (0x5E). "\xff" after "z" needs unsigned bytes; as a signed char it
    // would be -1 and sort first.
    const Case cases[] = {
        {"Track", "tRACK", 0},
        {"", "", 0},
        {"abc", "ABD", -1},
        {"B", "a", 1},
        {"[", "A", -1},
        {"_", "a", -1},
        {"Z", "^", 1},
        {"ab", "AB c", -1},
        {"\xc3\x89", "\xc3\xa9", -1},  // É and é stay apart
        {"\xff", "z", 1},
    };
    for (const Case& c : cases) {
        const int r = CompareAsciiNoCase(c.a, c.b);
        // Only the sign is part of the contract, so any positive or negative result is reduced to
        // 1 or -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        // Swapping the arguments has to flip the sign, or a sort using this comparison would be
        // inconsistent.
        const int back = CompareAsciiNoCase(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
    EXPECT_EQ(AsciiLower('Q'), 'q');
    // "@" is 0x40, directly before "A", so it catches a range that starts one too early.
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiLower('\xC3'), '\xC3');
}

TEST(Util, FileNameFromPath) {
    // Slash and backslash both separate, and the last of either kind decides. The outer quotes do
    // not need to be a pair: one at only the start or only the end is removed too.
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Program Files\\Tulgo\\tulgo.exe\"", "tulgo.exe"},
        {"/home/user/file.ogg", "file.ogg"},
        {"C:\\dir/sub\\mixed/name.txt", "name.txt"},
        {"plain.txt", "plain.txt"},
        // One quote at each end goes; any other stays.
        {"\"\"quoted twice\"\"", "\"quoted twice\""},
        {"\"\"", ""},
        {"\"", ""},
        {"\"\"\"", "\""},
        {"\"/music/say \"hi\".ogg\"", "say \"hi\".ogg"},
        {"name.txt\"", "name.txt"},
        {"\"C:\\dir\\", ""},
        {"folder/", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FileNameFromPath(in), out) << in;
}

TEST(Util, StripControlChars) {
    struct Case {
        bool strict;
        std::string in, out;
    };
    // Both modes drop bytes below 0x20; strict drops spaces as well.
    const Case cases[] = {
        {false, "a\tb\r\nc d", "abc d"},
        {true, "a\tb\r\nc d", "abcd"},
        {false, std::string("x\0y\x1f", 4), "xy"},
        {false, "\xc3\xa9t\xc3\xa9 \x7f", "\xc3\xa9t\xc3\xa9 \x7f"},  // UTF-8 and DEL stay
        {true, "   ", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        StripControlChars(c.strict, s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(Util, InsertThousandsSeparators) {
    // Grouping stops at 15 digits: a number with 16 comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"123", "123"},
        {"1234", "1,234"},
        {"123456", "123,456"},
        {"1234567", "1,234,567"},
        {"123456789012345", "123,456,789,012,345"},
        {"1234567890123456", "1234567890123456"},
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        InsertThousandsSeparators(s, ',');
        EXPECT_EQ(s, out);
    }
    std::string dotted = "9876543";
    InsertThousandsSeparators(dotted, '.');
    EXPECT_EQ(dotted, "9.876.543");
}

TEST(Util, FormatDuration) {
    // Hours appear from 3600 seconds on, and only the leading part goes without a padding zero:
    // 3661 is 1:01:01. Hours are not turned into days, so 360000 gives 100:00:00.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0:00"},         {7, "0:07"},           {59, "0:59"},      {60, "1:00"},
        {61, "1:01"},        {3599, "59:59"},       {3600, "1:00:00"}, {3661, "1:01:01"},
        {86399, "23:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& [sec, text] : cases) EXPECT_EQ(FormatDuration(sec), text) << sec;
}

TEST(Util, FormatConnectionType) {
    // Classes 1 to 10 have names; the values just outside, 0 and 11, and a negative one fall back
    // to "Unknown".
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown"},  {1, "14.4K"},     {2, "28.8K"},    {3, "33.6K"}, {4, "56K"},
        {5, "64K ISDN"}, {6, "128K ISDN"}, {7, "Cable"},    {8, "DSL"},   {9, "T1"},
        {10, "T3+"},     {11, "Unknown"},  {-1, "Unknown"},
    };
    for (const auto& [cls, name] : cases) EXPECT_EQ(FormatConnectionType(cls), name) << cls;
}

TEST(Util, HexBlocksRoundTripAndParseLeniently) {
    std::array<uint8_t, 60> bytes{};
    // Gives varied bytes that can be worked out by hand: byte 1 is 42 (2a), and byte 58 is 2151
    // modulo 256 = 103 (67), as the checks on the text expect. The first and last bytes are then
    // set to the extremes, so a lost leading zero would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    bytes[0] = 0x00;
    bytes[59] = 0xFF;
    std::string hex = BytesToHex60(bytes);
    ASSERT_EQ(hex.size(), 120u);
    EXPECT_EQ(hex.substr(0, 4), "002a");
    EXPECT_EQ(hex.substr(116), "67ff");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

    std::array<uint8_t, 60> back{};
    HexToBytes60(hex, back);
    EXPECT_EQ(back, bytes);

    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Overwrites the earlier result, so a call that writes nothing cannot pass.
    back.fill(0x11);
    HexToBytes60(upper, back);
    EXPECT_EQ(back, bytes);

    // Bad pairs: a valid leading digit counts alone, otherwise the byte is 0.
    std::string bad = hex;
    // Byte n sits at text positions 2n and 2n + 1, so these three edits spoil bytes 0, 1 and 2.
    bad.replace(0, 2, "7z");
    bad.replace(2, 2, "z7");
    bad.replace(4, 2, "--");
    back.fill(0x11);
    HexToBytes60(bad, back);
    EXPECT_EQ(back[0], 0x07);
    EXPECT_EQ(back[1], 0x00);
    EXPECT_EQ(back[2], 0x00);
    // A bad pair neither stops the parse nor shifts the bytes after it.
    EXPECT_EQ(back[3], bytes[3]);
}

TEST(Util, HexToBytes60IgnoresOtherLengths) {
    // Anything but exactly 120 digits leaves the output untouched. Digits of "1" would decode to
    // 0x11, so a partial write would show against the 0xAB fill.
    for (size_t len : {0, 119, 121, 240}) {
        std::array<uint8_t, 60> out;
        out.fill(0xAB);
        HexToBytes60(std::string(len, '1'), out);
        for (uint8_t b : out) ASSERT_EQ(b, 0xAB) << len;
    }
}

TEST(Util, HashComparisons) {
    ContentHash zero{};
    ContentHash a{};
    // Only the last byte is set, so a null check that stops early would take this hash for null. c
    // differs from a in the first byte, which covers the other end.
    a.bytes[15] = 1;
    ContentHash b = a;
    ContentHash c = a;
    c.bytes[0] = 9;

    EXPECT_TRUE(IsNullHash(zero));
    EXPECT_FALSE(IsNullHash(a));

    struct Case {
        bool refuse;
        const ContentHash* x;
        const ContentHash* y;
        bool equal;
    };
    // The flag matters only when both hashes are null: with true they do not count as equal, with
    // false they do. Other pairs are compared by content either way.
    const Case cases[] = {
        {true, &zero, &zero, false}, {false, &zero, &zero, true}, {true, &a, &b, true},
        {false, &a, &b, true},       {true, &a, &c, false},       {false, &a, &zero, false},
        {true, &a, &zero, false},
    };
    for (const auto& k : cases) EXPECT_EQ(HashEquals(k.refuse, *k.x, *k.y), k.equal);
}

namespace {
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}
}  // namespace

TEST(Util, PrivateAddresses) {
    struct Case {
        uint32_t addr;
        bool isPrivate;
    };
    // Each range at both of its ends and just outside them.
    const Case cases[] = {
        {Ip(0, 0, 0, 0), true},          {Ip(0, 255, 255, 255), true},
        {Ip(1, 0, 0, 0), false},         {Ip(9, 255, 255, 255), false},
        {Ip(10, 0, 0, 1), true},         {Ip(10, 255, 255, 255), true},
        {Ip(11, 0, 0, 1), false},        {Ip(100, 63, 255, 255), false},
        {Ip(100, 64, 0, 0), true},       {Ip(100, 127, 255, 255), true},
        {Ip(100, 128, 0, 0), false},     {Ip(126, 255, 255, 255), false},
        {Ip(127, 0, 0, 1), true},        {Ip(127, 255, 255, 255), true},
        {Ip(128, 0, 0, 0), false},       {Ip(169, 253, 1, 1), false},
        {Ip(169, 254, 1, 1), true},      {Ip(169, 255, 0, 0), false},
        {Ip(172, 15, 255, 255), false},  {Ip(172, 16, 0, 1), true},
        {Ip(172, 31, 255, 1), true},     {Ip(172, 32, 0, 1), false},
        {Ip(192, 167, 255, 255), false}, {Ip(192, 168, 0, 1), true},
        {Ip(192, 168, 255, 255), true},  {Ip(192, 169, 0, 1), false},
        {Ip(8, 8, 8, 8), false},         {Ip(255, 255, 255, 255), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPrivateIPv4(c.addr), c.isPrivate) << std::hex << c.addr;
}

TEST(Util, AnyPublicAddressInAList) {
    const uint32_t pub = Ip(203, 0, 113, 7), lan = Ip(192, 168, 1, 2), lo = Ip(127, 0, 1, 1);
    struct Case {
        const char* what;
        std::vector<uint32_t> addresses;
        bool anyPublic;
    };
    // One public address anywhere in the list is enough, and an empty list has none.
    const Case cases[] = {
        {"no interfaces", {}, false},
        {"loopback only", {Ip(127, 0, 0, 1)}, false},
        {"a desktop behind a home router", {Ip(127, 0, 0, 1), lan}, false},
        {"containers and a carrier-grade NAT link",
         {Ip(127, 0, 0, 1), Ip(172, 17, 0, 1), Ip(100, 72, 3, 4), Ip(169, 254, 9, 9)},
         false},
        {"an unconfigured interface", {Ip(0, 0, 0, 0)}, false},
        {"a server with its own address", {Ip(127, 0, 0, 1), pub}, true},
        {"the public one first", {pub, lan}, true},
        {"the public one after many private ones",
         [&] {
             // Twelve private entries come before the public one, so a search that looks only at
             // the first few would fail.
             std::vector<uint32_t> v(12, lo);
             v.push_back(pub);
             return v;
         }(),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(AnyPublicIPv4(c.addresses), c.anyPublic) << c.what;
}

TEST(Util, InterfaceAddressesIncludeLoopbackInHostOrder) {
    const auto addresses = InterfaceIPv4Addresses();
    // In network order on a little-endian machine this address would read 0x0100007F and not be
    // found. The test needs a loopback interface that is up.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), Ip(127, 0, 0, 1)), addresses.end());
}

TEST(Util, PtrArrayInsertAndRemove) {
    int v[5] = {0, 1, 2, 3, 4};
    std::vector<int*> array;
    // The result is the index actually used. The array grows as 1, then 1 3, then 1 2 3, then 0 1
    // 2 3; index 99 is then cut to the size, 4.
    EXPECT_EQ(PtrArrayInsertAt(array, 0, &v[1]), 0u);
    EXPECT_EQ(PtrArrayInsertAt(array, 1, &v[3]), 1u);
    EXPECT_EQ(PtrArrayInsertAt(array, 1, &v[2]), 1u);
    EXPECT_EQ(PtrArrayInsertAt(array, 0, &v[0]), 0u);
    EXPECT_EQ(PtrArrayInsertAt(array, 99, &v[4]), 4u);  // past the end appends
    EXPECT_EQ(array, (std::vector<int*>{&v[0], &v[1], &v[2], &v[3], &v[4]}));

    // Index 5 equals the size, so nothing is removed. The index comes first here, while
    // PtrArrayInsertAt takes the array first.
    PtrArrayRemoveAt(5, array);
    EXPECT_EQ(array.size(), 5u);
    // Later elements move down: without index 2 the array is 0 1 3 4, and without index 0 it is 1
    // 3 4. Index 2 is then the last element.
    PtrArrayRemoveAt(2, array);
    PtrArrayRemoveAt(0, array);
    EXPECT_EQ(array, (std::vector<int*>{&v[1], &v[3], &v[4]}));
    PtrArrayRemoveAt(2, array);
    EXPECT_EQ(array, (std::vector<int*>{&v[1], &v[3]}));
}

TEST(Util, IsFinalResult) {
    // Codes of zero and above are final. Of the negative ones here only E_FAIL is; the others, -1
    // included, are not.
    const std::pair<int32_t, bool> cases[] = {
        {0, true},
        {1, true},
        {0x7FFFFFFF, true},
        {static_cast<int32_t>(0x80004005u), true},   // E_FAIL
        {static_cast<int32_t>(0x80004001u), false},  // E_NOTIMPL
        {static_cast<int32_t>(0x80070057u), false},
        {-1, false},
    };
    for (const auto& [code, final] : cases)
        EXPECT_EQ(IsFinalResult(code), final) << std::hex << code;
}
