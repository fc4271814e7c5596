// opennapconfig.dat and KTZ files: byte vectors of what is written, what survives a load, and
// what an import makes of good and bad lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/MessagePrompts.h"
#include "core/ScrambledFile.h"
#include "opennap/OpenNapNetworkFixture.h"
#include "platform/AtomicFile.h"

namespace naptest {
namespace {

namespace fs = std::filesystem;

// A literal's bytes, NULs inside included.
template <size_t N>
std::string B(const char (&text)[N]) {
    return std::string(text, N - 1);
}

class Prompts : public IMessagePrompts {
  public:
    ui::PromptAnswer Message(const std::string&, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons) override {
        shown.push_back(text);
        return ui::PromptAnswer::Ok;
    }
    std::vector<std::string> shown;
};

class OpenNapLists : public NetworkFixture {
  protected:
    OpenNapLists() { services().messagePrompts = &prompts; }
    ~OpenNapLists() override { services().messagePrompts = nullptr; }

    std::string File(const std::string& name) const { return temp.Path() + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The configuration file's plain bytes.
    std::string PlainConfig() const {
        CScrambledFile file;
        EXPECT_TRUE(file.Open(kCheckOpenNapConfig, network.ConfigPath(), CScrambledFile::kRead));
        std::string plain(1 << 20, '\0');
        plain.resize(file.Read(plain.data(), plain.size()));
        return plain;
    }
    void WriteConfig(const std::string& plain) const {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, network.ConfigPath(),
                            kCheckOpenNapConfig);
        file.Write(plain);
        file.Close();
    }
    static std::string Bytes(const OpenNapServerRecord& r) {
        const std::vector<uint8_t> b = r.Bytes();
        return std::string(b.begin(), b.end());
    }
    // "group address login ..." of every server, in order.
    static std::string Servers(const COpenNapNetwork& n) {
        std::string out;
        for (size_t g = 0; g < n.GroupCount(); ++g)
            for (size_t i = 0; i < n.Group(g).ServerCount(); ++i) {
                const OpenNapServerRecord& r = n.Group(g).Server(i).Record();
                out += r.group + " " + r.address + " " + r.login + " " + r.password + " " +
                       std::to_string(r.serverType) + std::to_string(r.oldUploadCommand) + "|";
            }
        return out;
    }
    void SelectAll() {
        for (size_t g = 0; g < network.GroupCount(); ++g) network.Group(g).SetSelected(true);
    }

    static constexpr const char* kVersion = "\xB8\x0B\0\0";
    Prompts prompts;
};

TEST_F(OpenNapLists, ConfigIsTheVersionAndTheRecordsInOrder) {
    network.AddServerRecord(Rec("Second", "b.example"));
    network.AddServerRecord(Rec("First", "a.example:7777"));
    OpenNapServerRecord meta = Rec("Second", "m.example");
    meta.clientVersions = "v1|v2";
    meta.email = "me@example.org";
    meta.oldUploadCommand = 1;
    meta.serverType = 2;
    network.AddServerRecord(meta);
    ASSERT_TRUE(network.SaveConfig());
    const std::string expected =
        std::string(kVersion, 4) + B("Second\0b.example\0tester\0secret\0\0\0\0\0\0") +
        B("Second\0m.example\0tester\0secret\0v1|v2\0me@example.org\0\0\1\2") +
        B("First\0a.example:7777\0tester\0secret\0\0\0\0\0\0");
    EXPECT_EQ(PlainConfig(), expected);
    struct stat st {};
    ASSERT_EQ(stat(network.ConfigPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    COpenNapNetwork loaded;
    loaded.OnIdle();  // the first idle call loads the file
    EXPECT_TRUE(loaded.IsLoaded());
    EXPECT_EQ(Servers(loaded), Servers(network));
    loaded.OnIdle();  // and only the first
    EXPECT_EQ(loaded.GroupCount(), 2u);
}

// What a damaged, cut or foreign file keeps: the records before the damage; nothing is shown.
TEST_F(OpenNapLists, ALoadStopsAtTheFirstBadRecord) {
    const std::string a = Bytes(Rec("Net", "a.example"));
    const std::string b = Bytes(Rec("Net", "b.example"));
    OpenNapServerRecord big = Rec("Net", "big.example");
    big.email = std::string(2048, 'e');
    struct Case {
        const char* name;
        std::string plain;
        std::string servers;
    };
    const std::string v(kVersion, 4);
    const std::string ab = "Net a.example tester secret 00|Net b.example tester secret 00|";
    const Case cases[] = {
        {"empty", "", ""},
        {"version only", v, ""},
        {"version 2999", std::string("\xB7\x0B\0\0", 4) + a, ""},
        {"short version", v.substr(0, 3), ""},
        {"two records", v + a + b, ab},
        {"over 2,048 bytes", v + a + Bytes(big) + b, "Net a.example tester secret 00|"},
        {"cut off", v + a + b.substr(0, b.size() - 1), "Net a.example tester secret 00|"},
        {"trailing bytes", v + a + b + "xyz", ab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COpenNapNetwork n;
        n.LoadConfigImage(c.plain);
        EXPECT_EQ(Servers(n), c.servers);
        WriteConfig(c.plain);
        COpenNapNetwork fromFile;
        fromFile.LoadConfig();
        EXPECT_EQ(Servers(fromFile), c.servers);
    }
    // A file of another kind loads nothing, and the next save keeps it aside.
    Write("opennapconfig.dat", std::string(64, 'x'));
    network.LoadConfig();
    EXPECT_EQ(network.GroupCount(), 0u);
    network.AddServerRecord(Rec("Net", "a.example"));
    ASSERT_TRUE(network.SaveConfig());
    EXPECT_EQ(PlainConfig(), v + a);
    EXPECT_EQ(Read(network.ConfigPath() + platform::kDamagedFileSuffix), std::string(64, 'x'));
    EXPECT_TRUE(prompts.shown.empty());
}

// A configuration that was there but could not be read whole is set aside as .bad before the
// first save (here the one of a KTZ import) writes the new one; what was sound in it stays.
TEST_F(OpenNapLists, ADamagedOrUnreadableConfigIsKeptAsideAtTheNextSave) {
    COpenNapNetwork full;
    std::string sound;
    for (int i = 0; i < 300; ++i) {
        OpenNapServerRecord r = Rec("Net", "server" + std::to_string(i) + ".example");
        r.clientVersions = std::string(200, 'v');
        full.AddServerRecord(r);
        if (i < 10) sound += "Net server" + std::to_string(i) + ".example tester secret 00|";
    }
    ASSERT_TRUE(full.SaveConfig());
    const std::string valid = Read(network.ConfigPath());
    ASSERT_GT(valid.size(), 70000u);
    std::string flipped = valid;
    flipped[5] ^= 0x10;
    std::string random(65536, '\0');
    uint32_t seed = 12345;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    // The first ten records and a little of the eleventh.
    const size_t cut = 16 + 4 + 10 * Bytes(full.Group(0).Server(0).Record()).size() + 7;
    const std::string imported = "Other h.example guest  00|";
    const std::string ktz = Write("one.ktz", "N: Other\nA: h.example\n");
    const bool root = geteuid() == 0;  // reads a file of mode 000 all the same

    enum Kind { kBytes, kUnreadable, kFifo, kFolder };
    struct Case {
        const char* name;
        Kind kind;
        std::string bytes;
        std::string loaded;  // servers read from it
    };
    const Case cases[] = {
        {"random bytes", kBytes, random, ""},
        {"a flipped header byte", kBytes, flipped, ""},
        {"cut in the middle of a record", kBytes, valid.substr(0, cut), sound},
        {"trailing bytes", kBytes, valid + "zz", Servers(full)},
        {"mode 000", kUnreadable, valid, root ? Servers(full) : ""},
        {"a FIFO", kFifo, "", ""},
        {"a folder", kFolder, "", ""},
    };
    const std::string path = network.ConfigPath();
    const std::string bad = path + platform::kDamagedFileSuffix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove_all(bad);
        if (c.kind == kFifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (c.kind == kFolder) {
            fs::create_directory(path);
        } else {
            Write("opennapconfig.dat", c.bytes);
            if (c.kind == kUnreadable) fs::permissions(path, fs::perms::none);
        }
        COpenNapNetwork n;
        n.ImportKtz(ktz);  // loads the file first; a FIFO must not stall it
        EXPECT_EQ(Servers(n), c.loaded + imported);
        if (c.kind == kUnreadable && root) {
            EXPECT_FALSE(fs::exists(bad));
        } else if (c.kind == kFifo) {
            EXPECT_TRUE(fs::is_fifo(bad));
        } else if (c.kind == kFolder) {
            EXPECT_TRUE(fs::is_directory(bad));
        } else {
            std::error_code error;
            fs::permissions(bad, fs::perms::owner_read | fs::perms::owner_write, error);
            EXPECT_EQ(Read(bad), c.bytes);
        }
        COpenNapNetwork reloaded;
        reloaded.LoadConfig();
        EXPECT_EQ(Servers(reloaded), c.loaded + imported);
    }
    // A sound file is simply replaced.
    fs::remove(bad);
    COpenNapNetwork n;
    n.ImportKtz(ktz);
    EXPECT_FALSE(fs::exists(bad));
}

// The whole file is read and written, however long: 100,000 bytes of records survive.
TEST_F(OpenNapLists, ALongListSurvivesLoadAndSave) {
    size_t bytes = 0;
    for (int i = 0; bytes < 100000; ++i) {
        OpenNapServerRecord r = Rec("Group" + std::to_string(i % 7), "server" + std::to_string(i));
        r.clientVersions = std::string(100, 'v');
        bytes += r.Bytes().size();
        network.AddServerRecord(r);
    }
    ASSERT_TRUE(network.SaveConfig());
    const std::string plain = PlainConfig();
    EXPECT_EQ(plain.size(), 4 + bytes);
    COpenNapNetwork loaded;
    loaded.LoadConfig();
    EXPECT_EQ(Servers(loaded), Servers(network));
    ASSERT_TRUE(loaded.SaveConfig());
    EXPECT_EQ(PlainConfig(), plain);
}

// A file over 16 MiB is not read and not replaced: the first save keeps it aside.
TEST_F(OpenNapLists, AnOversizedConfigIsKeptAside) {
    const std::string huge(platform::kMaxDataFileBytes + 1, 'z');
    Write("opennapconfig.dat", huge);
    network.LoadConfig();
    EXPECT_EQ(network.GroupCount(), 0u);
    EXPECT_EQ(Read(network.ConfigPath()), huge);
    network.AddServerRecord(Rec("Net", "a.example"));
    ASSERT_TRUE(network.SaveConfig());
    EXPECT_EQ(Read(network.ConfigPath() + platform::kDamagedFileSuffix), huge);
    COpenNapNetwork loaded;
    loaded.LoadConfig();
    EXPECT_EQ(Servers(loaded), "Net a.example tester secret 00|");
}

// The cases of a KTZ import, one file each, into the same network.
TEST_F(OpenNapLists, KtzImport) {
    struct Case {
        const char* name;
        std::string ktz;
        const char* servers;  // of the network afterwards
    };
    const Case cases[] = {
        {"meta with ports",
         "N: Meta\r\nT: META\r\nA: m1.example\r\nP: 9999\r\nA: m2.example\r\nP: 8875\r\n"
         "A: m3.example\r\n",
         "Net known.example tester secret 00|Meta m1.example guest  20|"
         "Meta m2.example:9999 guest  20|Meta m3.example guest  20|"},
        // The type word in lower case is a meta server for the default port too.
        {"lower-case meta", "N: Low\nT: meta\nP: 8888\nA: low.example\nP: 8875\nA: low2.example\n",
         "Net known.example tester secret 00|Low low.example:8888 guest  20|"
         "Low low2.example guest  20|"},
        {"ports of normal servers",
         "N: Norm\nP: 9999\nA: n1.example\nA: n2.example:1234\nP: x\nA: n3.example\n"
         "P: 7000 [\"x\nA: n4.example\n",
         "Net known.example tester secret 00|Norm n1.example:9999 guest  00|"
         "Norm n2.example:1234 guest  00|Norm n3.example guest  00|"
         "Norm n4.example:7000 guest  00|"},
        // A group name in another letter case joins the group; an address twice updates it,
        // its login and password back to the defaults.
        {"known group, known address", "N: NET\r\nA: known.example\r\nA: known.example\r\n",
         "Net known.example guest  00|"},
        {"substitutions", "N:   *@[My] \"Net\"  \nA: #[h].example  \r\nN: ***\nA: lost.example\n",
         "Net known.example tester secret 00|(My) 'Net' (h).example guest  00|"},
        {"skipped lines",
         "A: nogroup.example\nN: Skip\nA: " + std::string(126, 'a') +
             "\nX: other.example\nA:\nT: USE_100_COMMAND\n",
         "Net known.example tester secret 00|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(network.ConfigPath());
        COpenNapNetwork n;
        n.AddServerRecord(Rec("Net", "known.example"));
        n.ImportKtz(Write("list.ktz", c.ktz));
        EXPECT_EQ(Servers(n), c.servers);
        // Saved at once.
        COpenNapNetwork loaded;
        loaded.LoadConfig();
        EXPECT_EQ(Servers(loaded), c.servers);
    }
    // The 128-character line is taken, the 129-character one is not.
    fs::remove(network.ConfigPath());
    COpenNapNetwork n;
    n.ImportKtz(Write(
        "len.ktz", "N: L\nA: " + std::string(125, 'a') + "\nA: " + std::string(126, 'b') + "\n"));
    EXPECT_EQ(Servers(n), "L " + std::string(125, 'a') + " guest  00|");
    EXPECT_TRUE(prompts.shown.empty());
}

// Counts the pane's selection round trips.
class CountingPane : public IOpenNapPaneSelection {
  public:
    void SaveSelection() override { ++saves; }
    void RestoreSelection() override { ++restores; }
    int saves = 0;
    int restores = 0;
};

// A round trip goes over all the pane's rows: one for each record of a list of many networks
// would hold the program for minutes.
TEST_F(OpenNapLists, AListReadSavesAndRestoresThePanesSelectionOnce) {
    std::string ktz;
    std::string plain(kVersion, 4);
    for (int i = 0; i < 200; ++i) {
        ktz += "N: g" + std::to_string(i) + "\nA: h.example\nA: i.example\n";
        plain += Bytes(Rec("g" + std::to_string(i), "h.example"));
    }
    const std::function<void(COpenNapNetwork&)> reads[] = {
        [&](COpenNapNetwork& n) { n.ReadKtzText(ktz); },
        [&](COpenNapNetwork& n) { n.LoadConfigImage(plain); },
    };
    for (const auto& read : reads) {
        COpenNapNetwork n;
        CountingPane pane;
        n.SetPane(&pane);
        read(n);
        n.SetPane(nullptr);
        EXPECT_EQ(n.GroupCount(), 200u);
        EXPECT_EQ(pane.saves, 1);
        EXPECT_EQ(pane.restores, 1);
    }
}

// A list given on the command line arrives before the first idle pass: the saved servers are
// read first and stay.
TEST_F(OpenNapLists, AnImportBeforeTheFirstIdlePassKeepsTheSavedList) {
    network.AddServerRecord(Rec("Saved", "saved.example"));
    ASSERT_TRUE(network.SaveConfig());
    COpenNapNetwork started;
    started.ImportKtz(Write("arg.ktz", "N: Net\nA: h.example\n"));
    EXPECT_TRUE(started.IsLoaded());
    started.OnIdle();
    const std::string both = "Saved saved.example tester secret 00|Net h.example guest  00|";
    EXPECT_EQ(Servers(started), both);
    COpenNapNetwork restarted;
    restarted.OnIdle();
    EXPECT_EQ(Servers(restarted), both);
}

// Numeric addresses are dropped and reported once, unless "OpenNap_ImportIPs" is 1.
TEST_F(OpenNapLists, NumericAddressesNeedTheSetting) {
    const std::string path =
        Write("ips.ktz", "N: Net\nA: 1.2.3.4\nA: 5.6.7.8:8888\nA: h.example\n");
    network.ImportKtz(path);
    EXPECT_EQ(Servers(network), "Net h.example guest  00|");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0],
              "The .KTZ file you've just imported contained some raw IP addresses that were "
              "ignored.\r\n\r\nYou can disable raw IP address import filtering in the OpenNap "
              "section of the Tulgo settings.\r\n");
    settings.SetInt("OpenNap_ImportIPs", 1);
    settings.SetString("OpenNap_DefaultLogin", "anon");
    network.ImportKtz(path);
    EXPECT_EQ(Servers(network),
              "Net h.example anon  00|Net 1.2.3.4 anon  00|Net 5.6.7.8:8888 anon  00|");
    EXPECT_EQ(prompts.shown.size(), 1u);
}

// Only regular files shorter than 32,768 bytes are read.
TEST_F(OpenNapLists, OnlySmallRegularKtzFilesAreRead) {
    const std::string entry = "N: Net\nA: h.example\n";
    const std::string small = Write("small.ktz", entry + std::string(32767 - entry.size(), '#'));
    const std::string large = Write("large.ktz", entry + std::string(32768 - entry.size(), '#'));
    EXPECT_TRUE(COpenNapNetwork::IsKtzSizeAcceptable(small));
    EXPECT_FALSE(COpenNapNetwork::IsKtzSizeAcceptable(large));
    const std::string fifo = File("fifo.ktz");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = File("link.ktz");
    fs::create_symlink(small, link);
    for (const std::string& path : {large, fifo, link, File("missing.ktz"), temp.Path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(COpenNapNetwork::IsKtzSizeAcceptable(path));
        network.ImportKtz(path);  // a FIFO must not stall it
        EXPECT_EQ(network.GroupCount(), 0u);
    }
    EXPECT_FALSE(fs::exists(network.ConfigPath()));
    network.ImportKtz(small);
    EXPECT_EQ(Servers(network), "Net h.example guest  00|");
}

// Exported: a CR LF text of the selected groups' servers with a letter in their address, type
// lines only where the type changes, and never a login, password, version or e-mail.
TEST_F(OpenNapLists, KtzExportAndItsRoundTrip) {
    const std::string header =
        "# This KTZ file exported by Tulgo v2.8 beta 3\r\n"
        "# For details of the file format, please visit:\r\n"
        "# http://www.tulgo.net/v27/help/ktz.html\r\n\r\n";
    const std::string path = File("out.ktz");
    network.AddServerRecord(Rec("Net", "h1.example"));
    ASSERT_TRUE(network.ExportKtz(path));
    EXPECT_EQ(Read(path), header);  // nothing selected

    network.AddServerRecord(Rec("Net", "10.0.0.1:8888"));
    network.AddServerRecord(Rec("Net", "h2.example:9000"));
    OpenNapServerRecord both = Rec("Net", "both.example");
    both.serverType = 2;
    both.oldUploadCommand = 1;
    both.email = "me@example.org";
    both.clientVersions = "myclient";
    network.AddServerRecord(both);
    OpenNapServerRecord old = Rec("Net", "old.example");
    old.oldUploadCommand = 1;
    network.AddServerRecord(old);
    network.AddServerRecord(Rec("Numbers", "10.0.0.2"));
    network.AddServerRecord(Rec("Unselected", "u.example"));
    SelectAll();
    network.FindGroup("Unselected")->SetSelected(false);
    ASSERT_TRUE(network.ExportKtz(path));
    const std::string text = Read(path);
    EXPECT_EQ(text, header +
                        "\r\nN: Net\r\nA: h1.example\r\nA: h2.example:9000\r\n"
                        "T: META USE_100_COMMAND \r\nA: both.example\r\n"
                        "T: USE_100_COMMAND \r\nA: old.example\r\n");
    for (const char* secret : {"secret", "tester", "myclient", "me@example"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    COpenNapNetwork back;
    back.ImportKtz(path);
    EXPECT_EQ(Servers(back),
              "Net h1.example guest  00|Net h2.example:9000 guest  00|"
              "Net both.example guest  21|Net old.example guest  01|");
}

}  // namespace
}  // namespace naptest
