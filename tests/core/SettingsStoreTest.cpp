/*
 * Exercises the settings store from outside: values are set, saved, loaded and read back, and the
 * file is compared byte for byte with payloads built by hand. The fixture points the global
 * program folder at a temporary directory, where the store under test keeps settings.dat. An
 * independent scrambler writes and decodes the files, so the store is not merely checked against
 * itself. Later tests break the folder, the write or the file on purpose and check which data
 * survives. Store lifetime matters throughout, because a store with unsaved changes also saves in
 * its destructor.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "core/Globals.h"
#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"
#include "support/ScrambleReference.h"
#include "support/TempDir.h"

using testsupport::ReferenceScramble;
using testsupport::ReferenceUnscramble;
using testsupport::TempDir;

namespace {

// The explicit length 5 is needed because the bytes contain NULs; built from a plain C string, the
// constant would stop after two bytes.
const std::string kHead("\x31\x75\x00\x00\n", 5);  // 30001 little-endian, "\n"

// Builds one record as it stands in the payload: Rec('i', "Neg", "-42") gives iNeg=-42 followed by
// a NUL. The terminator is added as a one-character std::string because appending the literal "\0"
// would add nothing.
std::string Rec(char type, const std::string& name, const std::string& value) {
    return std::string(1, type) + name + "=" + value + std::string(1, '\0');
}

// Gives each test its own folder and resets the two globals the store depends on, so no test sees
// another's path or closing flag.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The trailing slash matters: the program folder is used as a prefix, and FilePath() below
        // has to name the same file the store opens.
        g_programDir = m_dir.Path() + "/";
        g_appClosing = false;
    }
    void TearDown() override {
        g_programDir.clear();
        g_appClosing = false;
    }

    std::string FilePath() const { return m_dir.File("settings.dat"); }
    // Writes a file as another writer would have left it. Passing a different check word yields a
    // well-formed file that the store has to refuse.
    void WritePayload(const std::string& payload, uint32_t check = kCheckSettings) {
        TempDir::WriteFile(FilePath(), ReferenceScramble(check, 0x1234, 0xABCDEF, 99, payload));
    }
    // Decodes the file on disk with the reference code, so a mistake made alike in the store's
    // reading and writing would still show. A file that does not decode gives "" after the
    // recorded failure, so the caller's comparison fails instead of reading an empty optional.
    std::string SavedPayload() {
        auto plain = ReferenceUnscramble(TempDir::ReadFile(FilePath()), kCheckSettings);
        EXPECT_TRUE(plain) << "settings.dat does not unscramble";
        return plain.value_or("");
    }

    // As a fixture member it outlives the stores local to a test body, whose destructors may still
    // write into the folder.
    TempDir m_dir;
};

TEST_F(SettingsStoreTest, SavedFileHasThePlainLayout) {
    CSettingsStore s;
    s.SetInt("TCPPort", 6699);
    s.SetString("IncomingFilePath", "/home/u/in coming");
    s.SetInt("!SurpressVirusWarning", 1);
    s.SetInt("Neg", -42);
    s.SetString("Empty", "");
    s.SetInt("TCPPort", 6700);  // set again: moves to the front
    ASSERT_TRUE(s.Save());
    EXPECT_FALSE(s.IsDirty());
    // Records are written newest first, so the order here is the reverse of the calls above. The
    // name starting with '!' is left out of the file, and the second TCPPort replaces the first
    // instead of adding a record.
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "TCPPort", "6700") + Rec('s', "Empty", "") +
                                  Rec('i', "Neg", "-42") +
                                  Rec('s', "IncomingFilePath", "/home/u/in coming"));
    // The memory-only key is still readable.
    EXPECT_EQ(s.GetInt("!SurpressVirusWarning", 0), 1);
    EXPECT_EQ(s.FilePath(), FilePath());
}

// Mixes overwriting, type changes and removal over 10,000 names, then checks each name against the
// rule that produced it.
TEST_F(SettingsStoreTest, EverythingSetLoadsBack) {
    const std::string longName(CSettingsStore::kMaxName, 'n');
    const std::string longValue(CSettingsStore::kMaxValue, 'v');
    std::string binary;
    for (int c = 1; c < 256; ++c) {
        if (c != '\n' && c != '\r') binary += static_cast<char>(c);  // line breaks are refused
    }
    {
        CSettingsStore s;
        // The values run from -5000 for Key0 through -4993 for Key1 up to 64993, so both signs are
        // covered.
        for (int i = 0; i < 10'000; ++i) s.SetInt("Key" + std::to_string(i), i * 7 - 5000);
        // Even names change from integer to text, so the file must carry the new type and not only
        // the new value.
        for (int i = 0; i < 10'000; i += 2)
            s.SetString("Key" + std::to_string(i), "t" + std::to_string(i));
        // This removes both kinds: Key5 is still an integer, Key10 has already become a text.
        for (int i = 0; i < 10'000; i += 5) s.Remove("Key" + std::to_string(i));
        ASSERT_TRUE(s.SetString(longName, longValue));
        ASSERT_TRUE(s.SetString("Bytes", binary));
        ASSERT_TRUE(s.SetInt("Min", INT32_MIN));
        ASSERT_TRUE(s.SetInt("Max", INT32_MAX));
        ASSERT_TRUE(s.Save());
    }
    CSettingsStore s;
    ASSERT_TRUE(s.Load());
    EXPECT_FALSE(s.IsDirty());
    for (int i = 0; i < 10'000; ++i) {
        std::string name = "Key" + std::to_string(i);
        // The removed names must be tested first: Key10 is even as well, and the next branch would
        // expect a text there.
        if (i % 5 == 0) {
            // 12345 cannot be a leftover number, since i * 7 - 5000 never equals it (17345 is not
            // a multiple of 7). A leftover text would read as 0.
            EXPECT_EQ(s.GetInt(name, 12345), 12345) << name;
        } else if (i % 2 == 0) {
            EXPECT_STREQ(s.GetString(name, nullptr), ("t" + std::to_string(i)).c_str()) << name;
        } else {
            EXPECT_EQ(s.GetInt(name, 0), i * 7 - 5000) << name;
        }
    }
    EXPECT_EQ(s.GetString(longName, ""), longValue);
    EXPECT_EQ(s.GetString("Bytes", ""), binary);
    EXPECT_EQ(s.GetInt("Min", 0), INT32_MIN);
    EXPECT_EQ(s.GetInt("Max", 0), INT32_MAX);
}

// The two readers treat a wrong type differently: an integer read of a text gives 0, not the
// caller's default, while a text read of an integer gives the default, even when that is null.
TEST_F(SettingsStoreTest, ReadersGetTheirDefaults) {
    CSettingsStore s;
    s.SetInt("Number", 5);
    s.SetString("Text", "abc");
    EXPECT_EQ(s.GetInt("Number", 1), 5);
    EXPECT_EQ(s.GetInt("Text", 1), 0);
    EXPECT_EQ(s.GetInt("Missing", 4), 4);
    EXPECT_EQ(s.GetInt("number", 4), 4);  // case matters
    EXPECT_STREQ(s.GetString("Text", nullptr), "abc");
    EXPECT_EQ(s.GetString("Number", nullptr), nullptr);
    EXPECT_STREQ(s.GetString("Number", " "), " ");
    EXPECT_EQ(s.GetString("Missing", nullptr), nullptr);
    // A text replaced by an integer reads as the default again.
    s.SetInt("Text", 3);
    EXPECT_EQ(s.GetString("Text", nullptr), nullptr);
}

// Typed reads fit the stored number to the setting's range when reading and leave the store
// unchanged, so a raw GetInt still returns the original.
TEST_F(SettingsStoreTest, TypedReadsFitTheStoredValueToTheRange) {
    constexpr IntSetting kSeconds{"Seconds", 25, 1, 3600};
    constexpr IntSetting kRate{"Rate", 15000, 0, INT32_MAX};
    // The fifth value replaces clamping: a stored 4 reads as 2, not as the upper bound 3. A
    // missing value still reads as the default 0.
    constexpr IntSetting kMode{"Mode", 0, 0, 3, 2};  // an unknown mode reads as 2
    struct Case {
        const IntSetting* setting;
        std::optional<int32_t> stored;  // none: missing
        int32_t want;
    };
    const Case cases[] = {
        {&kSeconds, std::nullopt, 25},
        {&kSeconds, -5, 1},
        {&kSeconds, 0, 1},
        {&kSeconds, 40, 40},
        {&kSeconds, INT32_MAX, 3600},
        {&kSeconds, INT32_MIN, 1},
        {&kRate, -1, 0},
        {&kRate, INT32_MAX, INT32_MAX},
        {&kRate, std::nullopt, 15000},
        {&kMode, 3, 3},
        {&kMode, 4, 2},
        {&kMode, -1, 2},
        {&kMode, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        CSettingsStore s;
        // Without a stored value the name is not set at all, which tests the default and not a
        // stored 0.
        if (c.stored) s.SetInt(c.setting->key, *c.stored);
        SCOPED_TRACE(std::string(c.setting->key) + " " +
                     (c.stored ? std::to_string(*c.stored) : "missing"));
        EXPECT_EQ(s.Get(*c.setting), c.want);
        // A missing value counts as in range; only a stored one can be outside.
        EXPECT_EQ(s.InRange(*c.setting), !c.stored || c.setting->InRange(*c.stored));
        // The stored value itself is left as it is.
        if (c.stored) {
            EXPECT_EQ(s.GetInt(c.setting->key, 0), *c.stored);
        }
    }

    // Wrong types read as they always did: a text under a number's name as 0 (then fitted), a
    // number under a text's name as the text's default.
    CSettingsStore s;
    s.SetString("Seconds", "30");
    s.SetString("Rate", "abc");
    s.SetInt("Host", 7);
    // The text "30" is not parsed. It reads as 0, which is then raised to the minimum 1, so
    // neither 30 nor the default 25 comes out.
    EXPECT_EQ(s.Get(kSeconds), 1);
    EXPECT_EQ(s.Get(kRate), 0);
    EXPECT_STREQ(s.Get(StringSetting{"Host", "www"}), "www");
    EXPECT_EQ(s.Get(StringSetting{"Host", nullptr}), nullptr);
    // The same rule for a switch: the text reads as 0 and therefore as off, although the default
    // is on.
    EXPECT_EQ(s.Get(BoolSetting{"Seconds", true}), false);

    // Any number but 0 is on.
    for (int32_t stored : {1, -1, 100}) {
        s.SetInt("Flag", stored);
        EXPECT_TRUE(s.Get(BoolSetting{"Flag", false})) << stored;
    }
    s.SetInt("Flag", 0);
    EXPECT_FALSE(s.Get(BoolSetting{"Flag", true}));
    EXPECT_TRUE(s.Get(BoolSetting{"Unset", true}));
}

// Typed writes go through the same records as the untyped setters. A range is applied on reading
// only, so out-of-range numbers reach the file unchanged.
TEST_F(SettingsStoreTest, TypedWritesKeepTheFileLayout) {
    // A family is a key pattern whose %s is filled in at the call: kLaunch(2) has the key
    // LaunchSetting_2 and kLeft("Other") has OtherXA.
    constexpr SettingFamily<StringSetting> kLaunch{StringSetting{"LaunchSetting_%s", nullptr}};
    constexpr SettingFamily<IntSetting> kLeft{IntSetting{"%sXA", -60000, -100000, 100000}};
    {
        CSettingsStore s;
        EXPECT_TRUE(s.Set(IntSetting{"TCPPort", 0, 0, 65535}, 70000));  // kept as given
        EXPECT_TRUE(s.Set(BoolSetting{"On", false}, true));
        EXPECT_TRUE(s.Set(StringSetting{"Host", ""}, "h"));
        EXPECT_TRUE(s.Set(kLaunch(2), "player"));
        EXPECT_TRUE(s.Set(kLeft("FWDIM_Servers"), 500000));
        // 500000 was stored, but the typed read limits it to 100000; the payload check below still
        // finds 500000 in the file.
        EXPECT_EQ(s.Get(kLeft("FWDIM_Servers")), 100000);
        EXPECT_EQ(s.Get(kLeft("Other")), -60000);
        EXPECT_EQ(kLaunch(2).Key(), "LaunchSetting_2");
        EXPECT_EQ(s.Get(kLaunch(3)), nullptr);
        EXPECT_FALSE(s.Set(StringSetting{"Bad=Name", ""}, "x"));  // the store's own checks stay
        ASSERT_TRUE(s.Save());
    }
    // A switch is saved as an integer record with the value 1. The refused name leaves no trace,
    // and the order is again newest first.
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "FWDIM_ServersXA", "500000") +
                                  Rec('s', "LaunchSetting_2", "player") + Rec('s', "Host", "h") +
                                  Rec('i', "On", "1") + Rec('i', "TCPPort", "70000"));
}

// ReadSetting has to work while no store is registered, giving the default; once one is registered
// it reads that store with the usual range fitting.
TEST(SettingsStoreWithoutStore, TypedReadsFallBackToTheDefault) {
    ASSERT_EQ(services().settings, nullptr);
    EXPECT_EQ(ReadSetting(IntSetting{"Seconds", 25, 1, 3600}), 25);
    EXPECT_STREQ(ReadSetting(StringSetting{"Host", "www"}), "www");
    EXPECT_TRUE(ReadSetting(BoolSetting{"Flag", true}));
    CSettingsStore s;
    // The quiet write (third argument true) leaves the store clean, so its destructor has nothing
    // to save in this test, which has no temporary folder.
    s.SetInt("Seconds", -3, true);
    services().settings = &s;
    // The stored -3 is raised to the minimum 1. EXPECT is used here because an ASSERT would return
    // early and leave the global pointing at a destroyed local store.
    EXPECT_EQ(ReadSetting(IntSetting{"Seconds", 25, 1, 3600}), 1);
    services().settings = nullptr;
}

// Setters refuse by content, not by length: NUL or '=' in a name, and NUL or a line break in a
// value. Those characters would clash with the record layout or the rule against line breaks,
// whereas overlong text is simply kept in memory.
TEST_F(SettingsStoreTest, SetRefusesOnlyWhatTheFileCannotCarry) {
    const size_t over = CSettingsStore::kMaxValue + 1;
    struct Case {
        std::string name;
        std::string value;
        bool accepted;
    } cases[] = {
        {std::string(4096, 'a'), "v", true},  // length never refuses
        {std::string(over, 'a'), "v", true},    {"a=b", "v", false},
        {std::string("a\0b", 3), "v", false},   {"Name", std::string(4096, 'x'), true},
        {"Name", std::string(over, 'x'), true}, {"Name", std::string("x\0y", 3), false},
        {"Name", "two\nlines", false},          {"Name", "carriage\rreturn", false},
        {"Name", "tab\tand \x7f stay", true},   {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 10) + " / " + std::to_string(c.value.size()));
        CSettingsStore s;
        // Set quietly, so that IsDirty() below reflects only the write being tried.
        s.SetString("Name", "old", true);
        EXPECT_EQ(s.SetString(c.name, c.value), c.accepted);
        if (c.name.find('\0') == std::string::npos) {  // a key constant is a C string
            EXPECT_EQ(s.Set(StringSetting{c.name.c_str(), ""}, c.value), c.accepted);
        }
        // A refused write must not mark the store dirty, otherwise it would cause a pointless
        // save.
        EXPECT_EQ(s.IsDirty(), c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(s.GetString(c.name, "<missing>"), c.value.c_str());
        } else {
            // A refused write keeps the previous value; it neither empties nor removes the entry.
            EXPECT_STREQ(s.GetString("Name", nullptr), "old");
        }
        // The value "v" marks the rows that are about the name, so here the integer setter must
        // give the same verdict on that name.
        if (c.value == "v") {
            EXPECT_EQ(s.SetInt(c.name, 1), c.accepted);
        }
    }
}

// An entry over kMaxName or kMaxValue is accepted in memory and skipped on saving. Skipping
// matters because loading stops at an overlong record: written out, TooLong would hide the older
// IncomingFilePath record that follows it.
TEST_F(SettingsStoreTest, LongValuesRoundTripOrStayInMemory) {
    // A deep incoming folder: longer than the old 4095-byte limit.
    std::string path;
    while (path.size() < 5000) path += "/" + std::string(40, 'd') + std::to_string(path.size());
    // The loop adds whole path parts and may overshoot, so the length is cut to exactly 5000.
    path.resize(5000);
    constexpr StringSetting kIncoming{"IncomingFilePath", ""};
    const std::string tooLong(CSettingsStore::kMaxValue + 1, 'z');
    const std::string longestName(CSettingsStore::kMaxName, 'n');
    const std::string longestValue(CSettingsStore::kMaxValue, 'v');
    {
        CSettingsStore s;
        ASSERT_TRUE(s.Set(kIncoming, path));
        ASSERT_TRUE(s.SetString("TooLong", tooLong));
        ASSERT_TRUE(s.SetString(std::string(CSettingsStore::kMaxName + 1, 'n'), "x"));
        ASSERT_TRUE(s.SetString(longestName, longestValue));
        ASSERT_TRUE(s.SetInt("After", 7));
        EXPECT_EQ(s.Get(kIncoming), path);
        EXPECT_EQ(s.GetString("TooLong", ""), tooLong);  // kept for the run
        ASSERT_TRUE(s.Save());
    }
    // Both overlong entries are missing, while the ones exactly at the limits are written in full.
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "After", "7") + Rec('s', longestName, longestValue) +
                                  Rec('s', "IncomingFilePath", path));
    CSettingsStore s;
    ASSERT_TRUE(s.Load());
    EXPECT_EQ(s.Get(kIncoming), path);
    EXPECT_EQ(s.GetString(longestName, ""), longestValue);
    EXPECT_EQ(s.GetInt("After", 0), 7);
    EXPECT_EQ(s.GetString("TooLong", nullptr), nullptr);
    // The file read back whole: nothing is set aside at the next save.
    ASSERT_TRUE(s.Save());
    // A .bad file here would mean that the load had counted the file as damaged.
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".bad"));
}

// Runs each change on a fresh store, so the flag can only come from that one call. Removing a
// missing name and resetting window sizes mark the store dirty even when nothing was there to
// remove.
TEST_F(SettingsStoreTest, DirtyFlag) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(CSettingsStore&);
        bool dirty;
    } cases[] = {
        {"quiet int", [](CSettingsStore& s) { s.SetInt("A", 1, true); }, false},
        {"quiet text", [](CSettingsStore& s) { s.SetString("A", "x", true); }, false},
        {"int", [](CSettingsStore& s) { s.SetInt("A", 1); }, true},
        {"text", [](CSettingsStore& s) { s.SetString("A", "x"); }, true},
        {"remove a missing name", [](CSettingsStore& s) { s.Remove("Nothing"); }, true},
        {"reset window dims", [](CSettingsStore& s) { s.ResetWindowDims(); }, true},
        {"clear", [](CSettingsStore& s) { s.Clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSettingsStore s;
        c.change(s);
        EXPECT_EQ(s.IsDirty(), c.dirty);
        s.Clear();
    }
}

TEST_F(SettingsStoreTest, RemoveClearAndResetWindowDims) {
    CSettingsStore s;
    for (const char* name :
         {"FWDIM_Search", "FLTWNDDIM_Chat", "FWDIM_", "XFWDIM_A", "Fwdim_A", "Keep"})
        s.SetInt(name, 1, true);
    // Names are matched by a case-sensitive prefix. The bare "FWDIM_" goes too, while "XFWDIM_A",
    // with the prefix further in, and "Fwdim_A" stay.
    s.ResetWindowDims();
    EXPECT_EQ(s.GetInt("FWDIM_Search", 0), 0);
    EXPECT_EQ(s.GetInt("FLTWNDDIM_Chat", 0), 0);
    EXPECT_EQ(s.GetInt("FWDIM_", 0), 0);
    EXPECT_EQ(s.GetInt("XFWDIM_A", 0), 1);
    EXPECT_EQ(s.GetInt("Fwdim_A", 0), 1);
    s.Remove("Keep");
    EXPECT_EQ(s.GetInt("Keep", 0), 0);
    s.Clear();
    EXPECT_EQ(s.GetInt("XFWDIM_A", 0), 0);
    // Saving an empty store succeeds and writes the five header bytes without records.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(SavedPayload(), kHead);
}

// Loading goes record by record and stops at the first bad one: records before it stay, and those
// after it are lost even if they are well formed. In the unknown type case A is kept, while B and
// C are missing.
TEST_F(SettingsStoreTest, LoadCases) {
    const std::string nameMax(CSettingsStore::kMaxName, 'N');
    const std::string nameOver(CSettingsStore::kMaxName + 1, 'N');
    const std::string valueMax(CSettingsStore::kMaxValue, 'x');
    const std::string valueOver(CSettingsStore::kMaxValue + 1, 'x');
    struct Expect {
        std::string name;
        bool isText;
        int32_t number;
        std::string text;
    };
    // A record splits at its first '=', so the bytes sa=b=c give the name "a" and the value "b=c".
    // Numbers are read leniently: "  +12abc" is 12, "x1" and an empty value are 0, and 99999999999
    // is limited to INT32_MAX.
    struct Case {
        const char* what;
        std::string payload;
        // What Load() returns: true if at least one record came in, even when a later one was bad.
        // A correct header without records therefore gives false.
        bool loaded;
        std::vector<Expect> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"fifth byte not newline",
         std::string("\x31\x75\0\0\r", 5) + Rec('i', "A", "1"),
         false,
         {},
         {"A"}},
        {"wrong version", std::string("\x32\x75\0\0\n", 5) + Rec('i', "A", "1"), false, {}, {"A"}},
        {"header only", kHead, false, {}, {}},
        {"shorter than the version", std::string("\x31\x75", 2), false, {}, {}},
        {"later record wins",
         kHead + Rec('i', "A", "1") + Rec('s', "A", "two"),
         true,
         {{"A", true, 0, "two"}},
         {}},
        {"4096-byte name and value",
         kHead + Rec('s', std::string(4096, 'N'), std::string(4096, 'x')),
         true,
         {{std::string(4096, 'N'), true, 0, std::string(4096, 'x')}},
         {}},
        {"longest name", kHead + Rec('i', nameMax, "5"), true, {{nameMax, false, 5, ""}}, {}},
        {"name too long",
         kHead + Rec('i', "A", "1") + Rec('i', nameOver, "5") + Rec('i', "B", "2"),
         true,
         {{"A", false, 1, ""}},
         {nameOver, "B"}},
        {"longest value", kHead + Rec('s', "V", valueMax), true, {{"V", true, 0, valueMax}}, {}},
        {"value too long",
         kHead + Rec('i', "A", "1") + Rec('s', "V", valueOver),
         true,
         {{"A", false, 1, ""}},
         {"V"}},
        {"line breaks an older file holds",
         kHead + Rec('s', "Away", "back\r\nsoon"),
         true,
         {{"Away", true, 0, "back\r\nsoon"}},
         {}},
        {"unknown type byte",
         kHead + Rec('i', "A", "1") + Rec('x', "B", "2") + Rec('i', "C", "3"),
         true,
         {{"A", false, 1, ""}},
         {"B", "C"}},
        {"first record bad", kHead + Rec('x', "B", "2"), false, {}, {"B"}},
        {"truncated value",
         kHead + Rec('i', "A", "1") + "sB=abc",
         true,
         {{"A", false, 1, ""}},
         {"B"}},
        {"truncated name", kHead + Rec('i', "A", "1") + "sBB", true, {{"A", false, 1, ""}}, {"BB"}},
        {"name with =", kHead + Rec('s', "a", "b=c"), true, {{"a", true, 0, "b=c"}}, {"a=b"}},
        {"number forms",
         kHead + Rec('i', "P", "  +12abc") + Rec('i', "M", "-7") + Rec('i', "Z", "x1") +
             Rec('i', "Big", "99999999999") + Rec('i', "Small", "-99999999999") + Rec('i', "E", ""),
         true,
         {{"P", false, 12, ""},
          {"M", false, -7, ""},
          {"Z", false, 0, ""},
          {"Big", false, INT32_MAX, ""},
          {"Small", false, INT32_MIN, ""},
          {"E", false, 0, ""}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePayload(c.payload);
        CSettingsStore s;
        EXPECT_EQ(s.Load(), c.loaded);
        // Loading must not count as a change; a dirty store would rewrite the file in its
        // destructor.
        EXPECT_FALSE(s.IsDirty());
        for (const auto& e : c.present) {
            if (e.isText) {
                EXPECT_EQ(s.GetString(e.name, "missing"), e.text) << e.name.substr(0, 10);
            } else {
                // The default -999 tells a missing name from a number that could not be parsed,
                // which is stored as 0.
                EXPECT_EQ(s.GetInt(e.name, -999), e.number) << e.name.substr(0, 10);
                EXPECT_EQ(s.GetString(e.name, nullptr), nullptr);
            }
        }
        // The integer reader suits both types: a stored text would give 0, so getting -999 back
        // proves that the name is absent.
        for (const auto& name : c.absent)
            EXPECT_EQ(s.GetInt(name, -999), -999) << name.substr(0, 10);
    }
}

TEST_F(SettingsStoreTest, DuplicateRecordsBecomeOne) {
    WritePayload(kHead + Rec('i', "A", "1") + Rec('i', "B", "5") + Rec('i', "A", "2"));
    CSettingsStore s;
    ASSERT_TRUE(s.Load());
    ASSERT_TRUE(s.Save());
    // One record remains for A, with the later value 2, and it stands before B.
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "A", "2") + Rec('i', "B", "5"));
}

// Loading merges into what the store already holds: names only in memory stay, names in both take
// the file's value, and the dirty flag is left as it was.
TEST_F(SettingsStoreTest, LoadAddsToTheStoreAndKeepsItsDirtyFlag) {
    WritePayload(kHead + Rec('i', "FromFile", "1") + Rec('i', "Both", "2"));
    for (bool dirty : {false, true}) {
        CSettingsStore s;
        // The third argument is the quiet flag, hence the negation: a normal write makes the store
        // dirty before the load. The clean pass comes first, so the file is still intact for the
        // second.
        s.SetInt("Mine", 9, !dirty);
        s.SetInt("Both", 3, true);
        ASSERT_TRUE(s.Load());
        EXPECT_EQ(s.IsDirty(), dirty);
        EXPECT_EQ(s.GetInt("Mine", 0), 9);
        EXPECT_EQ(s.GetInt("FromFile", 0), 1);
        EXPECT_EQ(s.GetInt("Both", 0), 2);
        s.Clear();
    }
}

// The same store tries a missing file, one with another check word and one with unscrambled bytes;
// the final read shows that none of them let a record in.
TEST_F(SettingsStoreTest, LoadRefusesOtherFiles) {
    CSettingsStore s;
    EXPECT_FALSE(s.Load());  // missing
    WritePayload(kHead + Rec('i', "A", "1"), kCheckContacts);
    EXPECT_FALSE(s.Load());
    TempDir::WriteFile(FilePath(), kHead + Rec('i', "A", "1"));  // not scrambled
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetInt("A", 0), 0);
}

TEST_F(SettingsStoreTest, RecordsAcrossReadBlocks) {
    std::string payload = kHead;
    // Values have 0 to 96 leading 'q's plus the number, so record lengths vary and block borders
    // fall at many different places inside names and values.
    for (int i = 0; i < 3000; ++i)
        payload += Rec(i % 2 ? 'i' : 's', "Name" + std::to_string(i),
                       std::string(i % 97, 'q') + std::to_string(i));
    payload += Rec('s', "Long", std::string(4095, 'L'));
    WritePayload(payload);
    CSettingsStore s;
    ASSERT_TRUE(s.Load());
    for (int i = 0; i < 3000; ++i) {
        std::string name = "Name" + std::to_string(i);
        std::string value = std::string(i % 97, 'q') + std::to_string(i);
        // Odd records are integers, but most values start with 'q' and so read as 0: for i = 3 the
        // value is "qqq3". Only multiples of 97 have no 'q', so "97" reads as 97.
        if (i % 2)
            EXPECT_EQ(s.GetInt(name, -1), i % 97 ? 0 : i) << name;
        else
            EXPECT_EQ(s.GetString(name, ""), value) << name;
    }
    EXPECT_EQ(s.GetString("Long", ""), std::string(4095, 'L'));
}

TEST_F(SettingsStoreTest, TickSavesWithinElevenCalls) {
    for (int before = 0; before <= 11; ++before) {
        SCOPED_TRACE(before);
        std::filesystem::remove(FilePath());
        CSettingsStore s;
        // Calls on a clean store save nothing but still move the counter, which has a cycle of
        // eleven. After 1 such call the save takes 11 more (12 - 1), after 10 it takes 2, and
        // after 11 it comes at once.
        for (int i = 0; i < before; ++i) s.Tick();
        EXPECT_FALSE(std::filesystem::exists(FilePath()));  // nothing to save yet
        s.SetInt("A", before);
        int ticks = 0;
        // The cap of 20 ends the loop if a save never happens, so the test fails instead of
        // hanging.
        while (s.IsDirty() && ticks < 20) {
            s.Tick();
            ++ticks;
        }
        // The first call that finds the counter at 0 saves.
        EXPECT_EQ(ticks, before % 11 == 0 ? 1 : 12 - before % 11);
        EXPECT_LE(ticks, 11);
        EXPECT_EQ(SavedPayload(), kHead + Rec('i', "A", std::to_string(before)));
    }
}

// For each way of failing, a save must report false, leave the old file intact byte for byte,
// leave no temporary file and keep the store dirty, so that a later Tick() can retry once the
// cause is gone.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheOldFileAndStaysDirty) {
    const std::string oldFile =
        ReferenceScramble(kCheckSettings, 1, 2, 3, kHead + Rec('i', "Old", "1"));
    struct Case {
        const char* what;
        bool needsNonRoot;
        std::function<void()> breakIt;
        std::function<void()> mend;
    };
    rlimit savedLimit{};
    getrlimit(RLIMIT_FSIZE, &savedLimit);
    struct sigaction ignore {
    }, oldAction{};
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error instead, much like a full disk.
    ignore.sa_handler = SIG_IGN;
    // A subfolder, so that removing it or locking it leaves the fixture's own directory alone.
    const std::string folder = m_dir.Path() + "/prog";
    Case cases[] = {
        {"folder removed", false, [&] { std::filesystem::remove_all(folder); },
         [&] { std::filesystem::create_directory(folder); }},
        {"folder read-only", true,
         [&] {
             std::filesystem::permissions(
                 folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         },
         [&] { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }},
        {"disk fills during the write", false,
         [&] {
             sigaction(SIGXFSZ, &ignore, &oldAction);
             rlimit small = savedLimit;
             // The 2000 values of 100 bytes come to over 200,000 bytes, so the limit is hit
             // partway through the write. Only the soft limit is lowered, which lets mend raise it
             // again without privileges.
             small.rlim_cur = 50'000;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &savedLimit);
             sigaction(SIGXFSZ, &oldAction, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) {
            std::cout << "skipping '" << c.what << "': root writes into read-only folders\n";
            continue;
        }
        std::filesystem::create_directories(folder);
        g_programDir = folder + "/";
        const std::string path = folder + "/settings.dat";
        TempDir::WriteFile(path, oldFile);
        {
            CSettingsStore s;
            for (int i = 0; i < 2000; ++i)
                s.SetString("Key" + std::to_string(i), std::string(100, 'x'));
            // From here to mend() only EXPECT is used: an ASSERT would leave the test with the
            // folder or the process limit still broken.
            c.breakIt();
            EXPECT_FALSE(s.Save());
            EXPECT_TRUE(s.IsDirty());
            s.Tick();  // counter at 0: tries and fails again
            EXPECT_TRUE(s.IsDirty());
            // Must be read before mend(), which creates the folder again in the first case and
            // would make the old file look lost.
            bool folderThere = std::filesystem::exists(folder);
            c.mend();
            if (folderThere) {
                EXPECT_EQ(TempDir::ReadFile(path), oldFile);
                size_t files = 0;
                for (auto& e : std::filesystem::directory_iterator(folder))
                    files += e.is_regular_file();
                EXPECT_EQ(files, 1u) << "a temporary file was left behind";
            }
            // The next cycle retries and succeeds.
            for (int i = 0; i < 10; ++i) s.Tick();
            EXPECT_TRUE(s.IsDirty());
            s.Tick();
            EXPECT_FALSE(s.IsDirty());
            EXPECT_EQ(s.GetString("Key7", ""), std::string(100, 'x'));
        }
        CSettingsStore reread;
        ASSERT_TRUE(reread.Load());
        EXPECT_EQ(reread.GetString("Key1999", ""), std::string(100, 'x'));
        // The new file replaces the old one and is not merged with it: this store never loaded
        // Old, so the name is gone.
        EXPECT_EQ(reread.GetInt("Old", 0), 0);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SettingsStoreTest, NothingIsReadOrWrittenOnceClosing) {
    WritePayload(kHead + Rec('i', "A", "1"));
    {
        // Set before the store has worked out its path, so the path stays empty and neither Load()
        // nor Save() has a file to use.
        g_appClosing = true;
        CSettingsStore s;
        EXPECT_FALSE(s.Load());
        s.SetInt("B", 2);
        EXPECT_FALSE(s.Save());
        EXPECT_TRUE(s.FilePath().empty());
    }  // the destructor's save does nothing either
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "A", "1"));

    // A store that found its path before the flag keeps saving.
    g_appClosing = false;
    CSettingsStore s;
    // Loading makes the store find and keep its path while the flag is still off, which is why the
    // later save works.
    ASSERT_TRUE(s.Load());
    g_appClosing = true;
    s.SetInt("B", 2);
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "B", "2") + Rec('i', "A", "1"));
}

TEST_F(SettingsStoreTest, DestructorSavesOnlyWhenDirty) {
    {
        CSettingsStore s;
        s.SetInt("A", 1, true);
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    {
        CSettingsStore s;
        s.SetInt("A", 1);
    }
    EXPECT_EQ(SavedPayload(), kHead + Rec('i', "A", "1"));
    {
        // Saved, then nothing changed: not written again.
        CSettingsStore s;
        s.Load();
        s.SetInt("B", 2);
        ASSERT_TRUE(s.Save());
        // The file is deleted after the save, so any further write by the destructor would make it
        // reappear.
        std::filesystem::remove(FilePath());
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

}  // namespace

// With no program folder set, the file name alone would resolve against the working directory. The
// save has to fail and the change has to stay pending.
TEST(SettingsStoreWithoutFolder, NeverWritesIntoTheCurrentFolder) {
    std::string saved = g_programDir;
    g_programDir.clear();
    {
        // The inner scope makes the dirty store's destructor run before the check, so its attempt
        // to save is covered as well.
        CSettingsStore store;
        store.SetInt("a", 1);
        EXPECT_FALSE(store.Save());
        EXPECT_TRUE(store.IsDirty());
    }
    EXPECT_FALSE(std::filesystem::exists("settings.dat"));
    g_programDir = saved;
}

// A file that did not load completely is renamed to settings.dat.bad before the first save writes
// a new one, whatever kind of file it is. An existing .bad is replaced, and records read before
// the damage carry over into the new file.
TEST_F(SettingsStoreTest, WhatFailedToLoadIsKeptAsBadAtTheNextSave) {
    const std::string good = kHead + Rec('i', "A", "1") + Rec('s', "B", "two");
    const std::string goodFile = ReferenceScramble(kCheckSettings, 5, 6, 7, good);
    std::string noise;
    // A fixed formula (11, 84, 157 and so on, modulo 256) gives the same bytes in every run, so a
    // failure can be repeated.
    for (int i = 0; i < 300; ++i) noise += static_cast<char>((i * 73 + 11) & 0xFF);
    const std::string elsewhere = m_dir.File("elsewhere.dat");
    TempDir::WriteFile(elsewhere, goodFile);
    enum class Kind { kBytes, kFifo, kLink, kHuge };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;  // kBytes
        bool loads;         // some records came in before the damage
    } cases[] = {
        {"random bytes", Kind::kBytes, noise, false},
        {"zero length", Kind::kBytes, "", false},
        {"shorter than the header", Kind::kBytes, goodFile.substr(0, 10), false},
        {"wrong check word", Kind::kBytes, ReferenceScramble(kCheckContacts, 5, 6, 7, good), false},
        {"wrong version", Kind::kBytes,
         ReferenceScramble(kCheckSettings, 5, 6, 7, std::string("\x32\x75\0\0\n", 5)), false},
        {"truncated inside a record", Kind::kBytes, goodFile.substr(0, goodFile.size() - 2), true},
        {"unknown type byte after a record", Kind::kBytes,
         ReferenceScramble(kCheckSettings, 5, 6, 7, kHead + Rec('i', "A", "1") + Rec('x', "C", "")),
         true},
        {"a FIFO", Kind::kFifo, "", false},
        {"a symbolic link", Kind::kLink, "", false},
        {"50 MB", Kind::kHuge, "", false},
    };
    const std::string bad = FilePath() + ".bad";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(FilePath());
        TempDir::WriteFile(bad, "an older .bad");
        switch (c.kind) {
            case Kind::kBytes:
                TempDir::WriteFile(FilePath(), c.bytes);
                break;
            case Kind::kFifo:
                ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
                break;
            case Kind::kLink:
                std::filesystem::create_symlink(elsewhere, FilePath());
                break;
            case Kind::kHuge:
                TempDir::WriteFile(FilePath(), "");
                // Extending an empty file this way sets its size to 50 MB without writing that
                // much data.
                ASSERT_EQ(truncate(FilePath().c_str(), 50 * 1024 * 1024), 0);
                break;
        }
        {
            CSettingsStore s;
            EXPECT_EQ(s.Load(), c.loads);  // returns: a FIFO is not waited on
            EXPECT_EQ(s.GetInt("A", 0), c.loads ? 1 : 0);
            s.SetInt("New", 1);
            ASSERT_TRUE(s.Save());
            // Setting aside twice would replace the damaged original in .bad with the file just
            // written, which the checks below would notice.
            ASSERT_TRUE(s.Save());  // only the first save sets the old file aside
        }
        struct stat st {};
        // lstat looks at the entry itself; stat would follow the symbolic link and report its
        // target instead.
        ASSERT_EQ(lstat(bad.c_str(), &st), 0);
        switch (c.kind) {
            case Kind::kBytes:
                EXPECT_EQ(TempDir::ReadFile(bad), c.bytes);
                break;
            case Kind::kFifo:
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                break;
            case Kind::kLink:
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                EXPECT_EQ(TempDir::ReadFile(elsewhere), goodFile);  // its target is untouched
                break;
            case Kind::kHuge:
                EXPECT_EQ(st.st_size, 50 * 1024 * 1024);
                break;
        }
        CSettingsStore reread;
        ASSERT_TRUE(reread.Load());
        EXPECT_EQ(reread.GetInt("New", 0), 1);
        // A came in before the damage in some cases, and it must have been saved together with
        // New.
        EXPECT_EQ(reread.GetInt("A", 0), c.loads ? 1 : 0);
        std::filesystem::remove(bad);
    }
}

// Load() returns false for a missing file and for a whole file without records, as it does for
// damage, so its result alone cannot decide whether the old file is set aside.
TEST_F(SettingsStoreTest, NothingIsSetAsideAfterAWholeLoadOrWithoutAFile) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        std::filesystem::remove(FilePath());
        if (present) WritePayload(kHead + Rec('i', "A", "1"));
        CSettingsStore s;
        EXPECT_EQ(s.Load(), present);
        s.SetInt("B", 2);
        ASSERT_TRUE(s.Save());
        EXPECT_FALSE(std::filesystem::exists(FilePath() + ".bad"));
    }
    // A header and a version with no records is a whole, empty file.
    WritePayload(kHead);
    CSettingsStore s;
    EXPECT_FALSE(s.Load());
    ASSERT_TRUE(s.Save());
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".bad"));
}

TEST_F(SettingsStoreTest, NoSaveWhenTheDamagedFileCannotBeSetAside) {
    TempDir::WriteFile(FilePath(), "damaged");
    CSettingsStore s;
    EXPECT_FALSE(s.Load());
    s.SetInt("New", 1);
    // A folder in the way of settings.dat.bad: the rename fails, also for root.
    const std::string bad = FilePath() + ".bad";
    // The inner folder keeps the obstacle non-empty, so it cannot be cleared away by a plain,
    // non-recursive remove either.
    std::filesystem::create_directories(bad + "/inside");
    // Saving anyway would overwrite the only copy of the damaged file, so the save is refused and
    // the change stays pending.
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(TempDir::ReadFile(FilePath()), "damaged");
    EXPECT_TRUE(s.IsDirty());
    std::filesystem::remove_all(bad);
    // The same store still knows that the file has to be set aside, so once the obstacle is gone
    // one call does both steps.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(TempDir::ReadFile(bad), "damaged");
}
