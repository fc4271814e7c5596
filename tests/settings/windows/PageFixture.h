#pragma once
// The Settings window's pages offscreen on a real settings store in a temporary folder, with the
// services they hand their changes to: the real socket manager, listener, transfer manager,
// throttle and monitor (each reload written to one log with what it took over), recording
// networks and incoming folder, and a peer network whose mode a test sets. A page's action is
// checked by the keys it changed and the log it left.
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
#include <vector>

#include "core/SettingsStore.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetText.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferServices.h"
#include "ui/windows/NumberEdit.h"

namespace pagetest {

using Log = std::vector<std::string>;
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

class FakePeerBandwidth : public IPeerBandwidth {
  public:
    bool IsPrimary() const override { return primary; }
    uint32_t PrimaryBandwidthLimit() const override { return limit; }
    uint32_t SecondaryRate() const override { return 0; }
    bool primary = false;
    uint32_t limit = 7000;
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

    // The Settings window on that page.
    CSettingsPage& Open(const std::string& key) {
        window = new CSettingsWnd();
        EXPECT_TRUE(window->Create(key));
        window->show();
        Settle();
        EXPECT_NE(window->CurrentPage(), nullptr) << key;
        return *window->CurrentPage();
    }
    CSettingsPage& Page() { return *window->CurrentPage(); }
    template <class T = QWidget>
    T* Find(int id) {
        return qobject_cast<T*>(Page().Control(id));
    }
    CNumberEdit* Number(int id) { return Find<CNumberEdit>(id); }

    // Types into a field and leaves it for the next control, as a user does.
    void TypeAndLeave(int id, const QString& text) {
        QLineEdit* edit = Find<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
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
    void Choose(int id, int item) {
        auto* list = Find<QComboBox>(id);
        ASSERT_NE(list, nullptr) << id;
        list->setFocus();
        list->setCurrentIndex(item);
        Q_EMIT list->activated(item);
        Settle();
    }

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
            log.clear();
            const std::string socketsBefore = SocketsState();
            const uint16_t listeningBefore = incoming.ListeningPort();
            step.act();
            Settle();
            if (SocketsState() != socketsBefore) log.push_back("sockets " + SocketsState());
            if (incoming.ListeningPort() != listeningBefore)
                log.push_back("listen " + std::to_string(incoming.ListeningPort()));
            EXPECT_EQ(Changes(before, Snapshot(settings)), step.keys);
            EXPECT_EQ(log, step.calls);
        }
    }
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
    FakePeerBandwidth peer;
    CSocketManager sockets;
    CIncomingConnections incoming;
    RecordingTransfers transfers{log};
    RecordingFolder folder{log};
    CNetworkManager networks{
        {[this] { return std::unique_ptr<CNetwork>(new RecordingNetwork("ZOLP", log)); },
         [this] { return std::unique_ptr<CNetwork>(new RecordingNetwork("OpenNap", log)); }}};
    QPointer<CSettingsWnd> window;
};

}  // namespace pagetest
