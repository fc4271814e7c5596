#pragma once
// The Settings window's pages offscreen on a real settings store in a temporary folder, with the
// services they hand their changes to: the real socket manager, listener, transfer manager,
// throttle and monitor (each reload written to one log with what it took over), recording
// networks, OpenNap control and incoming folder, and a peer network whose mode a test sets. A
// page's action is checked by the keys it changed and the log it left; each page can be grabbed
// at the window's size to the build's bin folder.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/SettingsStore.h"
#include "mainwnd/MainFakes.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetText.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "net/UserNotice.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferServices.h"
#include "ui/windows/NumberEdit.h"

namespace pagetest {

using Log = maintest::Log;
// Key -> "i:<number>", "s:<text>", or "-" for a key the action removed.
using Keys = std::map<std::string, std::string>;

inline Keys Snapshot(const CSettingsStore& settings) {
    Keys keys;
    settings.ForEach([&](const std::string& name, const std::string* text, int32_t value) {
        keys[name] = text ? "s:" + *text : "i:" + std::to_string(value);
    });
    return keys;
}

// What changed from before to after.
inline Keys Changes(const Keys& before, const Keys& after) {
    Keys changed;
    for (const auto& [key, value] : after) {
        auto it = before.find(key);
        if (it == before.end() || it->second != value) changed[key] = value;
    }
    for (const auto& [key, value] : before)
        if (!after.count(key)) changed[key] = "-";
    return changed;
}

class RecordingThrottle : public CBandwidthThrottle {
  public:
    explicit RecordingThrottle(Log& log) : m_log(log) {}
    void LoadSettings() override {
        CBandwidthThrottle::LoadSettings();
        m_log.push_back("throttle in " + std::to_string(IncomingLimit()) +
                        (IncomingEnabled() ? " on" : " off") + ", out " +
                        std::to_string(OutgoingLimit()) + (OutgoingEnabled() ? " on" : " off") +
                        ", every " + std::to_string(CounterLimit()));
    }

  private:
    Log& m_log;
};

// The network base's notices, as the user would read them.
class RecordingNotice : public IUserNotice {
  public:
    explicit RecordingNotice(Log& log) : m_log(log) {}
    void ShowMessageBox(const std::string& text) override { m_log.push_back("notice " + text); }

  private:
    Log& m_log;
};

class RecordingMonitor : public CBandwidthMonitor {
  public:
    explicit RecordingMonitor(Log& log) : m_log(log) {}
    void SetAverageDuration(int32_t seconds) override {
        CBandwidthMonitor::SetAverageDuration(seconds);
        m_log.push_back("monitor " + std::to_string(AverageDuration()) + " s");
    }

  private:
    Log& m_log;
};

class RecordingTransfers : public CTransferManager {
  public:
    explicit RecordingTransfers(Log& log) : m_log(log) {}
    void LoadQueueLimits() override {
        CTransferManager::LoadQueueLimits();
        m_log.push_back("queue " + std::to_string(DownloadTotal()) + "/" +
                        std::to_string(DownloadPerUser()) + " " + std::to_string(UploadTotal()) +
                        "/" + std::to_string(UploadPerUser()));
    }

  private:
    Log& m_log;
};

class RecordingNetwork : public NullNetwork {
  public:
    RecordingNetwork(std::string name, Log& log) : NullNetwork(std::move(name)), m_log(log) {}
    void OnUploadStatusChanged() override { m_log.push_back("upload status " + Name()); }

  private:
    Log& m_log;
};

class RecordingFolder : public IIncomingFolder {
  public:
    explicit RecordingFolder(Log& log) : m_log(log) {}
    std::string ReloadPath() override {
        path = ReadSetting(kIncomingFilePath);
        if (!path.empty() && path.back() != '/') path += '/';
        m_log.push_back("folder " + path);
        return path;
    }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return path; }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}

    std::string path = "/home/user/Music/";

  private:
    Log& m_log;
};

// The peer network as its settings page drives it and as the throttle asks its mode: primary
// and bandwidth are the test's.
class FakePeer : public maintest::FakePeerNetwork, public IPeerBandwidth {
  public:
    explicit FakePeer(Log& log) : FakePeerNetwork(log) {}
    bool IsPrimary() const override { return primary; }
    uint32_t PrimaryBandwidthLimit() const override { return bandwidth; }
    uint32_t SecondaryRate() const override { return 0; }
};

class PageFixture : public settingstest::SettingsWindowFixture {
  protected:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        settings.SetInt("!AllowLoopbackTargets", 1);
        m_services->socketManager = &sockets;
        m_services->incomingConnections = &incoming;
        m_services->transferManager = &transfers;
        m_services->incomingFolder = &folder;
        m_services->networkManager = &networks;
        m_services->bandwidthThrottle = &throttle;
        m_services->bandwidthMonitor = &monitor;
        m_services->peerBandwidth = &peer;
        m_services->peerNet = &peer;
        m_services->openNap = &openNap;
        m_services->userNotice = &notice;
        sockets.ReloadSettings();
        CSettingsWnd::Register();
    }
    void TearDown() override {
        window = nullptr;
        // The listener closes while its loop is still the main one.
        incoming.SetListenPort(0);
        mainwnd::SetPopupMenuRunner({});
        SettingsWindowFixture::TearDown();
    }

    // The Settings window on the page of the key; the keys the page wrote on opening are in
    // `opened` (the window's own last page aside), the calls it made are left for TakeCalls.
    template <class P = CSettingsPage>
    P& Open(const std::string& key) {
        const Keys before = Snapshot(settings);
        window = new CSettingsWnd();
        EXPECT_TRUE(window->Create(key));
        window->show();
        Settle();
        auto* page = qobject_cast<P*>(window->CurrentPage());
        EXPECT_NE(page, nullptr) << key;
        m_seen = Snapshot(settings);
        opened = Changes(before, m_seen);
        opened.erase("SettingsWnd_LastOpenDlg");
        return *page;
    }
    CSettingsPage& Page() { return *window->CurrentPage(); }
    // The page's control of that id, or of that object name.
    template <class T = QWidget>
    T* Find(int id) {
        return qobject_cast<T*>(Page().Control(id));
    }
    template <class T>
    T* Find(const char* name) {
        T* found = Page().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    CNumberEdit* Number(int id) { return Find<CNumberEdit>(id); }

    // Types into a field and leaves it for the next control, as a user does.
    void TypeAndLeave(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
        Leave(edit);
    }
    void TypeAndLeave(int id, const QString& text) {
        QLineEdit* edit = Find<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        TypeAndLeave(edit, text);
    }
    // The focus goes from the control to the window's tree.
    void Leave(QWidget* control) {
        control->setFocus();
        window->Tree()->setFocus();
        Settle();
    }
    void Click(int id) {
        auto* button = Find<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
        Settle();
    }
    void ClickArrow(int id, bool up) {
        CNumberEdit* field = Number(id);
        ASSERT_NE(field, nullptr) << id;
        QTest::mouseClick(up ? field->UpButton() : field->DownButton(), Qt::LeftButton);
        Settle();
    }
    // The user's choice of an item, as the list tells it.
    void Choose(QComboBox* list, int item) {
        ASSERT_NE(list, nullptr);
        list->setFocus();
        list->setCurrentIndex(item);
        Q_EMIT list->activated(item);
        Settle();
    }
    void Choose(int id, int item) { Choose(Find<QComboBox>(id), item); }

    // One user action on the page and what it must leave: the keys it changed (no others) and
    // the services' log (in order).
    struct Step {
        const char* what;
        std::function<void()> act;
        Keys keys;
        Log calls;
    };
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const Keys before = Snapshot(settings);
            TakeCalls();
            const std::string socketsBefore = SocketsState();
            const uint16_t listeningBefore = incoming.ListeningPort();
            step.act();
            Settle();
            if (SocketsState() != socketsBefore) log.push_back("sockets " + SocketsState());
            if (incoming.ListeningPort() != listeningBefore)
                log.push_back("listen " + std::to_string(incoming.ListeningPort()));
            m_seen = Snapshot(settings);
            EXPECT_EQ(Changes(before, m_seen), step.keys);
            EXPECT_EQ(TakeCalls(), step.calls);
        }
    }
    // The keys changed since the last call, the page's opening or the last step.
    Keys TakeChanges() {
        Keys now = Snapshot(settings);
        Keys changed = Changes(m_seen, now);
        m_seen = std::move(now);
        return changed;
    }
    Log TakeCalls() { return std::exchange(log, {}); }
    // What the socket manager took over: proxy type, address, login and the DNS server.
    std::string SocketsState() const {
        return "proxy " + std::to_string(sockets.ProxyType()) + " " + sockets.ProxyAddress() + " " +
               sockets.ProxyLogin() + ", dns " +
               (sockets.DnsServer() ? FormatDottedIPv4(sockets.DnsServer()) : "system") + ":" +
               std::to_string(sockets.DnsPort()) + " in " +
               std::to_string(sockets.ResolveTimeout()) + " s";
    }

    // The store saved, then read by a new store as at the next start: every key the page wrote
    // (memory-only "!" keys aside) comes back.
    void ExpectSurvivesRestart() {
        ASSERT_TRUE(settings.Save());
        CSettingsStore again;
        ASSERT_TRUE(again.Load());
        Keys kept;
        for (const auto& [key, value] : Snapshot(settings))
            if (!key.starts_with("!")) kept[key] = value;
        EXPECT_EQ(Snapshot(again), kept);
    }

    // The key as settings.dat holds it after the program's save: its text, its number in
    // decimal, or "(none)".
    std::string Saved(const std::string& key) {
        EXPECT_TRUE(settings.Save());
        CSettingsStore again;
        EXPECT_TRUE(again.Load());
        if (const char* text = again.GetString(key.c_str(), nullptr)) return text;
        const int32_t value = again.GetInt(key.c_str(), -1);
        return value == -1 ? "(none)" : std::to_string(value);
    }

    // The whole window with the page, for a look.
    void Grab(const std::string& name) {
        std::filesystem::create_directories(TULGO_BIN_DIR "/settings-pages");
        EXPECT_TRUE(window->grab().save(
            QString::fromStdString(std::string(TULGO_BIN_DIR "/settings-pages/") + name + ".png")));
    }

    // In the order the client makes them: the connections go before the throttle they tell.
    Log log;
    RecordingThrottle throttle{log};
    RecordingMonitor monitor{log};
    RecordingNotice notice{log};
    FakePeer peer{log};
    maintest::FakeOpenNap openNap{log};
    CSocketManager sockets;
    CIncomingConnections incoming;
    RecordingTransfers transfers{log};
    RecordingFolder folder{log};
    CNetworkManager networks{
        {[this] { return std::unique_ptr<CNetwork>(new RecordingNetwork("ZOLP", log)); },
         [this] { return std::unique_ptr<CNetwork>(new RecordingNetwork("OpenNap", log)); }}};
    QPointer<CSettingsWnd> window;
    // The keys the page wrote when it opened.
    Keys opened;

  private:
    Keys m_seen;
};

}  // namespace pagetest
