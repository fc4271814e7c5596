// The contact store: the hotlist groups and their rows, the ignore list and its name rule,
// contacts.dat and ignore.dat (order, damage, interrupted saves), the privacy rules, the unread
// queues, the automatic reply and the notification sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "chat/UserLists.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/NotificationSound.h"
#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/NullNetwork.h"
#include "support/NullServices.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

namespace userliststest {

using Log = std::vector<std::string>;

constexpr char kNap[] = "[Net] 10.0.0.1:8888";
constexpr char kNapOther[] = "[Net] 10.0.0.2:7777";  // the same OpenNap network
constexpr char kPeer[] = "Tulgo 0a00000217e4";

class RecordingNetwork : public NullNetwork {
  public:
    explicit RecordingNetwork(Log& log) : NullNetwork("Recording"), m_log(log) {}
    bool OwnsUser(std::string_view) override { return true; }
    void AddToHotlist(std::string_view n, std::string_view u) override { Put("hotlist", n, u); }
    void RemoveFromHotlist(std::string_view n, std::string_view u) override {
        Put("unhotlist", n, u);
    }
    void Ignore(std::string_view n, std::string_view u) override { Put("ignore", n, u); }
    void Unignore(std::string_view n, std::string_view u) override { Put("unignore", n, u); }
    void SendPrivateMessage(std::string_view n, std::string_view u, std::string_view t) override {
        Put("msg", n, u, t);
    }

  private:
    void Put(std::string_view kind, std::string_view n, std::string_view u,
             std::string_view t = {}) {
        std::string line = std::string(kind) + " " + std::string(n) + " " + std::string(u);
        if (!t.empty()) line += " " + std::string(t);
        m_log.push_back(line);
    }
    Log& m_log;
};

class RecordingSound : public INotificationSound {
  public:
    explicit RecordingSound(Log& log) : m_log(log) {}
    void Play(std::string_view value) override { m_log.push_back("sound " + std::string(value)); }

  private:
    Log& m_log;
};

class Transfers : public NullTransferManager {
  public:
    bool IsDownloadingFromUser(std::string_view, std::string_view u) const override {
        return u == downloadingFrom;
    }
    bool IsUploadingToUser(std::string_view, std::string_view u) const override {
        return u == uploadingTo;
    }
    std::string downloadingFrom;
    std::string uploadingTo;
};

class Channels : public NullMasterDelivery {
  public:
    bool IsUserInAnyChannel(const UserRef& u) override { return u.user == inChannel; }
    std::string inChannel;
};

class UserListsTest : public ::testing::Test {
  protected:
    UserListsTest() {
        g_programDir = dir.Path() + "/";
        language.LoadDefaults();
    }
    ~UserListsTest() override { g_programDir.clear(); }

    Log Take() { return std::exchange(log, {}); }
    bool Exists(const char* name) const { return std::filesystem::exists(dir.File(name)); }
    void Remove(const char* name) const { std::filesystem::remove(dir.File(name)); }
    // The unscrambled bytes of a data file.
    std::string Plain(const char* name, uint32_t check) const {
        CScrambledFile file;
        EXPECT_TRUE(file.Open(check, dir.File(name), CScrambledFile::kRead));
        std::string out(1 << 20, '\0');
        out.resize(file.Read(out.data(), out.size()));
        return out;
    }
    void WritePlain(const char* name, uint32_t check, std::string_view plain) const {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, dir.File(name),
                            check);
        file.Write(plain);
        file.Close();
    }
    static std::vector<std::string> Users(const HotlistEntries& g) {
        std::vector<std::string> out;
        for (const auto& e : g) out.push_back(e->user);
        return out;
    }
    static std::vector<std::string> Users(const std::vector<IgnoreEntry>& list) {
        std::vector<std::string> out;
        for (const IgnoreEntry& e : list) out.push_back(e.user);
        return out;
    }

    testsupport::TempDir dir;
    Log log;
    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    CNetworkManager networks{{[this] { return std::make_unique<RecordingNetwork>(log); }}};
    RecordingSound sound{log};
    Transfers transfers;
    Channels channels;
    ServicesFixture scope{{.settings = &settings,
                           .language = &language,
                           .networkManager = &networks,
                           .masterDelivery = &channels,
                           .transferManager = &transfers,
                           .notificationSound = &sound}};
    CUserLists lists;
};

std::string Record(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view f : fields) {
        out.append(f);
        out.push_back('\0');
    }
    return out;
}

std::string Version(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// --- Hotlist ---------------------------------------------------------------------------------

TEST_F(UserListsTest, PeerNetworkUsersStayTemporaryAndOpenNapUsersTakeTheirMessagesAlong) {
    lists.AddToHotlist(kPeer, "dan_12345");
    lists.AddToHotlist("Tulgo 0b00000217e4", "dan_54321");  // the same user: refreshed
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(Exists("contacts.dat"));
    ASSERT_EQ(Users(lists.Group(HotlistGroup::Temporary)), Log{"dan_54321"});
    EXPECT_EQ(lists.Group(HotlistGroup::Temporary)[0]->network, "Tulgo 0b00000217e4");

    settings.Set(kPrivacyAllowAll, true);
    lists.OnPrivateMessage("one", "ann", kNap);
    lists.OnPrivateMessage("two", "ann", kNap);
    Take();
    lists.AddToHotlist(kNapOther, "ann");
    EXPECT_EQ(Take(), Log{std::string("hotlist ") + kNapOther + " ann"});
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Temporary)), Log{"dan_54321"});
    ASSERT_EQ(Users(lists.Group(HotlistGroup::Offline)), Log{"ann"});
    EXPECT_EQ(lists.Group(HotlistGroup::Offline)[0]->unread.size(), 2u);
    EXPECT_TRUE(Exists("contacts.dat"));

    // Online already: the network is told again, nothing else changes and nothing is saved.
    lists.SetOnline(kNap, "ann");
    Remove("contacts.dat");
    lists.AddToHotlist(kNap, "ann");
    EXPECT_EQ(Take(), Log{std::string("hotlist ") + kNap + " ann"});
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Online)), Log{"ann"});
    EXPECT_TRUE(lists.Group(HotlistGroup::Offline).empty());
    EXPECT_FALSE(Exists("contacts.dat"));
}

TEST_F(UserListsTest, AddsWithAnEmptyUserOrNetworkDoNothing) {
    for (auto [network, user] : {std::pair{"", "ann"}, std::pair{kNap, ""}}) {
        lists.AddToHotlist(network, user);
        lists.AddTemporary(network, user);
        lists.AddToIgnore(network, user);
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(lists.GetRowCount(), 0u);
    EXPECT_TRUE(lists.IgnoreList().empty());
    EXPECT_FALSE(Exists("contacts.dat"));
    EXPECT_FALSE(Exists("ignore.dat"));
}

TEST_F(UserListsTest, RowsMovesAndServerRegistration) {
    lists.AddToHotlist(kNap, "ann");
    lists.AddToHotlist(kNap, "bob");
    lists.AddToHotlist("[Far] 10.0.0.9:8888", "cid");
    lists.AddTemporary(kPeer, "dan_12345");
    lists.SetNote(kNap, "bob", "Bobby");
    EXPECT_EQ(lists.TakeHotlistChange(), 1);
    EXPECT_EQ(lists.TakeHotlistChange(), 0);

    // temporary: dan; offline: cid bob ann
    const std::vector<int> groups = {0, 1, 0, 3, 3, 3, 0};
    ASSERT_EQ(lists.GetRowCount(), 6u);
    for (size_t row = 0; row < groups.size(); ++row) EXPECT_EQ(lists.GetRowGroup(row), groups[row]);
    EXPECT_EQ(lists.GetRowText(0), " Temporary ");
    EXPECT_EQ(lists.GetRowText(2), " Offline ");
    EXPECT_EQ(lists.GetRowText(4), "Bobby");
    EXPECT_EQ(lists.GetRowText(3), std::nullopt);
    EXPECT_EQ(lists.GetRowText(6), std::nullopt);
    EXPECT_EQ(lists.GetRowUser(1), "dan_12345");
    EXPECT_EQ(lists.GetRowNetwork(5), kNap);
    EXPECT_EQ(lists.GetRowUser(2), "");
    EXPECT_EQ(lists.GetRowUser(9), "");

    lists.SetOnline(kNapOther, "ann");
    lists.SetOnline(kNap, "bob");
    EXPECT_EQ(lists.TakeHotlistChange(), 2);
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Online)), (Log{"bob", "ann"}));
    EXPECT_EQ(lists.GetRowCount(), 7u);
    EXPECT_EQ(lists.GetRowText(2), " Online ");
    EXPECT_EQ(lists.GetRowGroup(3), 2);

    Take();
    lists.AddToIgnore(kNap, "troll");
    lists.AddToIgnore("[Far]", "pest");
    Take();
    lists.RegisterWithServer(kNapOther);
    EXPECT_EQ(Take(), (Log{std::string("hotlist ") + kNapOther + " bob",
                           std::string("hotlist ") + kNapOther + " ann",
                           std::string("ignore ") + kNapOther + " troll"}));

    // The session of one server closed: its network's online users go offline, in front.
    lists.SetOfflineByName(kNapOther);
    EXPECT_TRUE(lists.Group(HotlistGroup::Online).empty());
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Offline)), (Log{"ann", "bob", "cid"}));

    lists.RemoveFromHotlist(kNap, "bob");
    EXPECT_EQ(Take(), Log{std::string("unhotlist ") + kNap + " bob"});
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Offline)), (Log{"ann", "cid"}));
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "bob"));
    EXPECT_TRUE(lists.IsOnHotlist(kPeer, "dan_99999"));
}

TEST_F(UserListsTest, AFullTemporaryGroupGivesUpItsOldestEntryWithoutMessages) {
    settings.Set(kPrivacyAllowAll, true);
    lists.OnPrivateMessage("keep me", "first", kNap);  // the oldest, holding a message
    // Names of many lengths: a full group is costly to fill with names that all need comparing.
    auto name = [](size_t i) { return std::string(1 + i % 50, 'u') + std::to_string(i); };
    for (size_t i = 1; i < CUserLists::kMaxGroupEntries; ++i) lists.AddTemporary(kNap, name(i));
    const auto& temporary = lists.Group(HotlistGroup::Temporary);
    ASSERT_EQ(temporary.size(), CUserLists::kMaxGroupEntries);

    lists.AddTemporary(kNap, "new");
    EXPECT_EQ(temporary.size(), CUserLists::kMaxGroupEntries);
    EXPECT_EQ(temporary.front()->user, "new");
    EXPECT_TRUE(lists.IsOnHotlist(kNap, "first"));
    EXPECT_FALSE(lists.IsOnHotlist(kNap, name(1)));

    // Every entry holds a message: the next user is refused and its message not stored.
    for (const auto& e : temporary) e->unread.push_back({});
    EXPECT_FALSE(lists.OnPrivateMessage("hi", "late", kNap));
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "late"));
}

// --- Ignore list -----------------------------------------------------------------------------

TEST_F(UserListsTest, IgnoreMatchesNamesWithoutTheirUserIdSuffix) {
    lists.AddToIgnore("Tulgo c0a8000117e4", "bob_04711");
    lists.AddToIgnore(kNap, "troll");
    struct Case {
        const char* network;
        const char* user;
        bool ignored;
    };
    const Case cases[] = {
        {"Tulgo c0a8000119a0", "bob", true},        // as bob_00000
        {"Tulgo c0a8000119a0", "bob_12345", true},  // the suffix differs only
        {"Tulgo c0a8000119a0", "bo_12345", false},
        {"Tulgo c0a8000119a0", "bob_1234x", true},  // nor are they looked at
        {kNapOther, "troll", true},
        {"[Other] 10.0.0.1:8888", "troll", false},
        {kNap, "Troll", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lists.IsIgnored(c.user, c.network), c.ignored) << c.network << " " << c.user;

    Take();
    lists.AddToIgnore(kNapOther, "troll");  // listed already: the network is told, nothing more
    EXPECT_EQ(Take(), Log{std::string("ignore ") + kNapOther + " troll"});
    EXPECT_EQ(lists.IgnoreList().size(), 2u);
    EXPECT_EQ(lists.TakeIgnoreChange(), 2);
    lists.RemoveFromIgnore(kNap, "nobody");  // still rewritten
    EXPECT_EQ(lists.TakeIgnoreChange(), 2);
    lists.RemoveFromIgnore(kNapOther, "troll");
    EXPECT_EQ(Users(lists.IgnoreList()), Log{"bob_04711"});
}

TEST_F(UserListsTest, TheIgnoreListKeepsTheNewest512) {
    for (int i = 0; i < 513; ++i) lists.AddToIgnore(kNap, "u" + std::to_string(i));
    ASSERT_EQ(lists.IgnoreList().size(), CUserLists::kMaxIgnoreEntries);
    EXPECT_EQ(lists.IgnoreList().front().user, "u512");
    EXPECT_EQ(lists.IgnoreList().back().user, "u1");
    EXPECT_FALSE(lists.IsIgnored("u0", kNap));
}

// --- Files -----------------------------------------------------------------------------------

TEST_F(UserListsTest, ContactsAndIgnoreFilesRoundTripInOrder) {
    WritePlain("contacts.dat", kCheckContacts,
               Version(2030000) + Record({kNap, "A", "Ann"}) + Record({kNap, "B", ""}) +
                   Record({"[Far]", "C", ""}));
    WritePlain("ignore.dat", kCheckIgnore,
               Version(3030000) + Record({kNap, "x"}) + Record({kPeer, "y_12345"}));
    lists.LoadContacts();
    lists.LoadIgnore();
    EXPECT_EQ(Users(lists.Group(HotlistGroup::Offline)), (Log{"C", "B", "A"}));
    EXPECT_EQ(lists.Group(HotlistGroup::Offline)[2]->displayName, "Ann");
    EXPECT_EQ(Users(lists.IgnoreList()), (Log{"y_12345", "x"}));
    EXPECT_FALSE(lists.ContactsDamaged() || lists.IgnoreDamaged());

    // Online entries first, then offline; the temporary group is never written.
    lists.SetOnline(kNap, "B");
    lists.AddTemporary(kPeer, "dan_12345");
    lists.SetNote(kPeer, "dan_12345", "Dan");
    EXPECT_EQ(Plain("contacts.dat", kCheckContacts), Version(2030000) + Record({kNap, "B", ""}) +
                                                         Record({"[Far]", "C", ""}) +
                                                         Record({kNap, "A", "Ann"}));
    lists.SaveIgnore();
    EXPECT_EQ(Plain("ignore.dat", kCheckIgnore),
              Version(3030000) + Record({kPeer, "y_12345"}) + Record({kNap, "x"}));
    for (const char* name : {"contacts.dat", "ignore.dat"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }

    // Back after a restart: every entry offline, the ignore list in its first order again.
    CUserLists again;
    again.LoadContacts();
    again.LoadIgnore();
    EXPECT_EQ(Users(again.Group(HotlistGroup::Offline)), (Log{"A", "C", "B"}));
    EXPECT_TRUE(again.Group(HotlistGroup::Online).empty());
    again.SaveIgnore();
    CUserLists third;
    third.LoadIgnore();
    EXPECT_EQ(Users(third.IgnoreList()), (Log{"y_12345", "x"}));
}

TEST_F(UserListsTest, DamagedFilesLoadTheirSoundRecordsAndAreKeptAside) {
    const std::string good = Record({kNap, "A", ""}) + Record({kNap, "B", ""});
    struct Case {
        const char* what;
        std::string plain;
        Log offline;
    };
    const Case cases[] = {
        {"sound", Version(2030000) + good, {"B", "A"}},
        {"wrong version", Version(3030000) + good, {}},
        {"short header", "\x30\xF9", {}},
        {"cut record", Version(2030000) + good + kNap + std::string(1, '\0') + "C", {"B", "A"}},
        {"name without an end",
         Version(2030000) + good + kNap + std::string(1, '\0') + std::string(4096, 'x'),
         {"B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Remove("contacts.dat.bad");
        WritePlain("contacts.dat", kCheckContacts, c.plain);
        CUserLists loaded;
        loaded.LoadContacts();
        EXPECT_EQ(Users(loaded.Group(HotlistGroup::Offline)), c.offline);
        const bool damaged = c.offline.size() != 2 || c.plain.size() != 4 + good.size();
        EXPECT_EQ(loaded.ContactsDamaged(), damaged);
        // The next save keeps the damaged file aside instead of replacing it silently.
        loaded.AddToHotlist(kNap, "new");
        EXPECT_EQ(Exists("contacts.dat.bad"), damaged);
        EXPECT_EQ(Plain("contacts.dat", kCheckContacts).substr(0, 4), Version(2030000));
    }

    // A file that is not ours at all (no scrambled header) loads nothing and is kept too.
    testsupport::TempDir::WriteFile(dir.File("ignore.dat"), "plain text, not a list");
    lists.LoadIgnore();
    EXPECT_TRUE(lists.IgnoreList().empty());
    EXPECT_TRUE(lists.IgnoreDamaged());
    lists.AddToIgnore(kNap, "troll");
    EXPECT_EQ(testsupport::TempDir::ReadFile(dir.File("ignore.dat.bad")), "plain text, not a list");

    // A missing file is no damage.
    CUserLists fresh;
    Remove("contacts.dat");
    fresh.LoadContacts();
    EXPECT_FALSE(fresh.ContactsDamaged());
}

// A record that cannot be a user reference (a control byte, a network text of neither form, no
// or an over-long name) ends the load of either file: the records before it stay, the file
// counts as damaged and is kept aside at the next save.
TEST_F(UserListsTest, ARecordThatCannotBeAUserReferenceMarksTheFileDamaged) {
    const std::string longName(CUserLists::kMaxStoredUser + 1, 'x');
    const std::pair<const char*, std::pair<std::string, std::string>> bad[] = {
        {"control byte in the network", {"[Net]\x01 10.0.0.1:8888", "C"}},
        {"control byte in the name", {kNap, "C\x1F"}},
        {"network without brackets", {"Net 10.0.0.1:8888", "C"}},
        {"bracket never closed", {"[Net 10.0.0.1:8888", "C"}},
        {"lower-case peer network", {"tulgo 0a00000217e4", "C_12345"}},
        {"blank name", {kNap, ""}},
        {"over-long name", {kNap, longName}},
    };
    for (const auto& [what, ref] : bad) {
        SCOPED_TRACE(what);
        for (const bool ignore : {true, false}) {
            const char* name = ignore ? "ignore.dat" : "contacts.dat";
            const std::string aside = std::string(name) + ".bad";
            Remove(aside.c_str());
            const auto record = [&](std::string_view network, std::string_view user) {
                return ignore ? Record({network, user}) : Record({network, user, ""});
            };
            const std::string plain = Version(ignore ? 3030000 : 2030000) + record(kNap, "A") +
                                      record("[Far]", "B") + record(ref.first, ref.second) +
                                      record(kNap, "D");
            WritePlain(name, ignore ? kCheckIgnore : kCheckContacts, plain);
            CUserLists loaded;
            if (ignore) {
                loaded.LoadIgnore();
                EXPECT_EQ(Users(loaded.IgnoreList()), (Log{"B", "A"}));
                EXPECT_TRUE(loaded.IgnoreDamaged());
                loaded.AddToIgnore(kNap, "new");
            } else {
                loaded.LoadContacts();
                EXPECT_EQ(Users(loaded.Group(HotlistGroup::Offline)), (Log{"B", "A"}));
                EXPECT_TRUE(loaded.ContactsDamaged());
                loaded.AddToHotlist(kNap, "new");
            }
            EXPECT_EQ(Plain(aside.c_str(), ignore ? kCheckIgnore : kCheckContacts), plain);
        }
    }
    // The store takes no reference it could not load back.
    for (const auto& [what, ref] : bad) {
        lists.AddToIgnore(ref.first, ref.second);
        lists.AddToHotlist(ref.first, ref.second);
    }
    EXPECT_TRUE(lists.IgnoreList().empty());
    EXPECT_TRUE(lists.Group(HotlistGroup::Offline).empty());
}

// One byte changed in a saved list garbles the bytes that follow it: changed at the start of a
// record, that record and the rest are dropped and the file counts as damaged, in ignore.dat as
// in contacts.dat.
TEST_F(UserListsTest, OneChangedByteAtARecordMarksEitherFileDamaged) {
    for (int i = 0; i < 40; ++i) {
        lists.AddToIgnore(i % 2 ? kNap : kPeer, "ignored" + std::to_string(i) + "_12345");
        lists.AddToHotlist(i % 2 ? kNap : "[Far]", "friend" + std::to_string(i));
    }
    for (const bool ignore : {true, false}) {
        const char* name = ignore ? "ignore.dat" : "contacts.dat";
        SCOPED_TRACE(name);
        const uint32_t check = ignore ? kCheckIgnore : kCheckContacts;
        const std::string aside = std::string(name) + ".bad";
        const std::string sound = testsupport::TempDir::ReadFile(dir.File(name));
        const std::string plain = Plain(name, check);
        const size_t header = sound.size() - plain.size();
        const auto users = [ignore](const CUserLists& l) {
            return ignore ? Users(l.IgnoreList()) : Users(l.Group(HotlistGroup::Offline));
        };
        // The records' first bytes, and what loads when each is changed: the records before it,
        // newest first.
        std::vector<size_t> starts;
        for (size_t at = 4, field = 0; at < plain.size(); at = plain.find('\0', at) + 1, ++field)
            if (field % (ignore ? 2 : 3) == 0) starts.push_back(at);
        ASSERT_EQ(starts.size(), 40u);
        std::vector<std::string> before;
        for (size_t record = 0; record < starts.size(); ++record) {
            SCOPED_TRACE(record);
            std::string changed = sound;
            changed[header + starts[record]] ^= 0x20;
            testsupport::TempDir::WriteFile(dir.File(name), changed);
            Remove(aside.c_str());
            CUserLists loaded;
            ignore ? loaded.LoadIgnore() : loaded.LoadContacts();
            EXPECT_EQ(users(loaded), before);
            EXPECT_TRUE(ignore ? loaded.IgnoreDamaged() : loaded.ContactsDamaged());
            ignore ? loaded.AddToIgnore(kNap, "new") : loaded.AddToHotlist(kNap, "new");
            EXPECT_EQ(testsupport::TempDir::ReadFile(dir.File(aside)), changed);
            const size_t userAt = starts[record] + std::strlen(plain.data() + starts[record]) + 1;
            before.insert(before.begin(), std::string(plain.data() + userAt));
        }
        testsupport::TempDir::WriteFile(dir.File(name), sound);
    }
}

// A save killed at any point leaves either the old or the new file, never a damaged one.
TEST_F(UserListsTest, ASaveKilledAtAnyPointLeavesALoadableFile) {
    for (int i = 0; i < 40; ++i) lists.AddToIgnore(kNap, "seed" + std::to_string(i));
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 0;; ++n) {
                lists.AddToIgnore(kNap, "n" + std::to_string(n));
                lists.AddToHotlist(kNap, "h" + std::to_string(n % 50));
                lists.RemoveFromHotlist(kNap, "h" + std::to_string((n + 25) % 50));
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        CUserLists loaded;
        loaded.LoadIgnore();
        loaded.LoadContacts();
        EXPECT_FALSE(loaded.IgnoreDamaged()) << "round " << round;
        EXPECT_FALSE(loaded.ContactsDamaged()) << "round " << round;
        EXPECT_GE(loaded.IgnoreList().size(), 40u);
    }
}

// --- Private messages ------------------------------------------------------------------------

TEST_F(UserListsTest, PrivacyRulesDecideInTheirOrder) {
    lists.AddToHotlist(kNap, "friend");
    lists.AddToIgnore(kNap, "friend_ignored");
    lists.AddToHotlist(kNap, "friend_ignored");
    transfers.downloadingFrom = "source";
    transfers.uploadingTo = "leecher";
    channels.inChannel = "chatter";
    const char* users[] = {"stranger", "friend", "source", "leecher", "chatter", "friend_ignored"};
    struct Case {
        const BoolSetting* off;  // the one key set to 0; null: all at their defaults
        bool allowAll;
        std::vector<bool> allowed;  // for users in order
    };
    const Case cases[] = {
        {nullptr, false, {false, true, true, true, true, false}},
        {nullptr, true, {true, true, true, true, true, false}},
        {&kPrivacyAllowHotlist, false, {false, false, true, true, true, false}},
        {&kPrivacyAllowDownload, false, {false, true, false, true, true, false}},
        {&kPrivacyAllowUpload, false, {false, true, true, false, true, false}},
        {&kPrivacyAllowChannel, false, {false, true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        for (const BoolSetting* key : {&kPrivacyAllowHotlist, &kPrivacyAllowDownload,
                                       &kPrivacyAllowUpload, &kPrivacyAllowChannel})
            settings.Set(*key, key != c.off);
        settings.Set(kPrivacyAllowAll, c.allowAll);
        for (size_t i = 0; i < std::size(users); ++i)
            EXPECT_EQ(lists.MayReceiveMessage(users[i], kNap), c.allowed[i])
                << (c.off ? c.off->key : "defaults") << " all " << c.allowAll << " " << users[i];
    }

    // A refused message leaves no trace: no entry, no sound.
    settings.Set(kPrivacyAllowAll, false);
    Take();
    EXPECT_FALSE(lists.OnPrivateMessage("hi", "stranger", kNap));
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "stranger"));
    EXPECT_TRUE(Take().empty());
}

TEST_F(UserListsTest, MessagesQueueWithTheirDateLineAndAnswerOncePerSenderIn45Seconds) {
    settings.Set(kPrivacyAllowAll, true);
    settings.Set(kCurrentAutoResponder, 2);
    settings.SetString("AutoResponderContents[2]", "away");
    lists.AddToHotlist(kNap, "ann");
    lists.SetOnline(kNap, "ann");
    Take();

    EXPECT_TRUE(lists.OnPrivateMessage("hello", "ann", kNap));
    clock.Advance(30'000);
    lists.ExpireRecentSenders();
    EXPECT_TRUE(lists.OnPrivateMessage("again", "ann", kNap));
    EXPECT_EQ(Take(), (Log{std::string("msg ") + kNap + " ann away", "sound 6", "sound 6"}));
    // Queued on the online entry; no temporary one.
    EXPECT_TRUE(lists.Group(HotlistGroup::Temporary).empty());
    EXPECT_EQ(lists.CountUnread(kNapOther, "ann"), 2u);
    EXPECT_EQ(lists.TakeHotlistChange(), 1);

    clock.Advance(16'000);  // 46 s after the first
    lists.ExpireRecentSenders();
    EXPECT_TRUE(lists.RecentSenders().empty());
    lists.OnPrivateMessage("third", "ann", kNap);
    EXPECT_EQ(Take(), (Log{std::string("msg ") + kNap + " ann away", "sound 6"}));

    std::string* text = lists.PeekUnread(kNap, "ann");
    ASSERT_NE(text, nullptr);
    const size_t lineFeed = text->find('\n');
    EXPECT_EQ(lineFeed, 24u);
    EXPECT_EQ(text->substr(lineFeed + 1), "hello");
    std::string network, user;
    ASSERT_TRUE(lists.FindOldestUnread(network, user));
    EXPECT_EQ(user, "ann");
    for (int i = 0; i < 3; ++i) lists.PopUnread(kNap, "ann");
    lists.PopUnread(kNap, "ann");  // nothing left: nothing happens
    EXPECT_EQ(lists.CountUnread(kNap, "ann"), 0u);
    EXPECT_FALSE(lists.HasUnreadMessages());
    EXPECT_FALSE(lists.FindOldestUnread(network, user));

    // An empty slot sends nothing; the record is made all the same.
    settings.Set(kCurrentAutoResponder, 3);
    lists.OnPrivateMessage("hi", "bob", kNap);
    EXPECT_EQ(Take(), Log{"sound 6"});
    ASSERT_EQ(lists.RecentSenders().size(), 2u);
    EXPECT_EQ(lists.RecentSenders().front().user, "bob");
}

TEST_F(UserListsTest, RecentSendersAndUnreadQueuesAreBounded) {
    settings.Set(kPrivacyAllowAll, true);
    settings.Set(kCurrentAutoResponder, 0);
    settings.SetString("AutoResponderContents[0]", "away");
    for (size_t i = 0; i < CUserLists::kMaxRecentSenders; ++i)
        lists.OnPrivateMessage("hi", "u" + std::to_string(i), kNap);
    Take();
    EXPECT_TRUE(lists.OnPrivateMessage("hi", "one-more", kNap));
    EXPECT_EQ(Take(), Log{"sound 6"});  // queued and heard, but no reply and no record
    EXPECT_EQ(lists.CountUnread(kNap, "one-more"), 1u);
    EXPECT_EQ(lists.RecentSenders().size(), CUserLists::kMaxRecentSenders);

    // A long name is kept cut, and the cut record still stands for its sender.
    clock.Advance(CUserLists::kAutoReplyWindowMs + 1);
    lists.ExpireRecentSenders();
    const std::string longName(600, 'n');
    lists.OnPrivateMessage("a", longName, kNap);
    lists.OnPrivateMessage("b", longName, kNap);
    ASSERT_EQ(lists.RecentSenders().size(), 1u);
    EXPECT_EQ(lists.RecentSenders().front().user.size(), CUserLists::kMaxRecentSenderText);
    EXPECT_EQ(Take().size(), 3u);  // one reply, two sounds

    // A full queue refuses the message: the main window answers it as not delivered.
    for (size_t i = 2; i < CUserLists::kMaxUnreadPerSender; ++i)
        ASSERT_TRUE(lists.OnPrivateMessage("m", longName, kNap));
    EXPECT_FALSE(lists.OnPrivateMessage("over", longName, kNap));
    EXPECT_EQ(lists.CountUnread(kNap, longName), CUserLists::kMaxUnreadPerSender);
}

// Messages read go back to the front of their sender's queue in their order, within its bound
// (the newest stay); a sender no longer listed is listed again.
TEST_F(UserListsTest, ReturnedMessagesGoBackToTheFrontOfTheQueue) {
    settings.Set(kPrivacyAllowAll, true);
    lists.OnPrivateMessage("waiting", "ann", kNap);
    lists.ReturnUnread(kNap, "ann", {"d\nread 1", "d\nread 2"});
    std::vector<std::string> queue;
    while (const std::string* t = lists.PeekUnread(kNap, "ann")) {
        queue.push_back(t->substr(t->find('\n') + 1));
        lists.PopUnread(kNap, "ann");
    }
    EXPECT_EQ(queue, (std::vector<std::string>{"read 1", "read 2", "waiting"}));

    std::deque<std::string> many;
    for (size_t i = 0; i <= CUserLists::kMaxUnreadPerSender; ++i)
        many.push_back("d\n" + std::to_string(i));
    lists.ReturnUnread(kNap, "gone", many);
    EXPECT_EQ(lists.CountUnread(kNap, "gone"), CUserLists::kMaxUnreadPerSender);
    EXPECT_EQ(*lists.PeekUnread(kNap, "gone"), "d\n1");
}

// Many senders, each below their own limit, fill the queues together up to the store's limit;
// a message read makes room for one.
TEST_F(UserListsTest, AllUnreadQueuesTogetherAreBounded) {
    settings.Set(kPrivacyAllowAll, true);
    const size_t senders = CUserLists::kMaxUnreadTotal / CUserLists::kMaxUnreadPerSender;
    for (size_t i = 0; i < senders; ++i)
        for (size_t m = 0; m < CUserLists::kMaxUnreadPerSender; ++m)
            ASSERT_TRUE(lists.OnPrivateMessage("m", "flood" + std::to_string(i), kNap));
    Take();
    EXPECT_FALSE(lists.OnPrivateMessage("over", "newcomer", kNap));
    EXPECT_FALSE(lists.IsOnHotlist(kNap, "newcomer"));
    EXPECT_TRUE(Take().empty());
    lists.PopUnread(kNap, "flood1");
    EXPECT_TRUE(lists.OnPrivateMessage("now", "newcomer", kNap));
    EXPECT_FALSE(lists.OnPrivateMessage("over", "flood2", kNap));
}

TEST_F(UserListsTest, TheSoundValueChoosesTheSound) {
    settings.Set(kPrivacyAllowAll, true);
    struct Case {
        const char* value;
        bool plays;
    };
    const Case cases[] = {{"1", true},
                          {"6", true},
                          {"7", false},
                          {"0", false},
                          {"12", false},
                          {"", false},
                          {"/tmp/ding.wav", true},
                          {"abc", true}};
    for (const Case& c : cases) {
        settings.SetString(kMessageSound.key, c.value);
        Take();
        lists.OnPrivateMessage("hi", "ann", kNap);
        EXPECT_EQ(Take(), c.plays ? Log{std::string("sound ") + c.value} : Log{}) << c.value;
    }
}

TEST_F(UserListsTest, TheOldestUnreadMessageIsFoundAcrossGroups) {
    settings.Set(kPrivacyAllowAll, true);
    lists.AddToHotlist(kNap, "later");
    lists.OnPrivateMessage("x", "first", kNap);  // temporary, earlier
    clock.Advance(2000);
    lists.OnPrivateMessage("y", "later", kNap);  // offline, later
    std::string network, user;
    ASSERT_TRUE(lists.FindOldestUnread(network, user));
    EXPECT_EQ(user, "first");
    lists.PopUnread(kNap, "first");
    ASSERT_TRUE(lists.FindOldestUnread(network, user));
    EXPECT_EQ(user, "later");
    EXPECT_TRUE(lists.RowHasUnread(lists.GetRowCount() - 1));
}

// A German locale, made from the system's locale sources into dir when none is installed.
bool UseGermanLocale(const testsupport::TempDir& dir) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    if (testsupport::FindProgram("localedef").empty()) return false;
    testsupport::ChildProcess made(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", dir.File("de_DE.UTF-8")}, dir.File("log"));
    if (made.WaitForExit(60000) < 0) return false;
    setenv("LOCPATH", dir.Path().c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(ArrivalDate, IsEnglishWhateverTheLocale) {
    const std::string old = std::setlocale(LC_ALL, nullptr);
    testsupport::TempDir dir;
    if (!UseGermanLocale(dir)) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    struct tm t {};
    t.tm_year = 80;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 2;
    t.tm_min = 3;
    t.tm_sec = 55;
    t.tm_wday = 3;
    const std::string line = FormatArrivalDate(t);
    char german[64];
    std::strftime(german, sizeof german, "%a %b", &t);
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(line, "Wed Jan 02 02:03:55 1980");
    EXPECT_NE(std::string(german), "Wed Jan");  // the locale really is another one
}

}  // namespace userliststest
