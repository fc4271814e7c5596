#pragma once
// A settings page in the real Settings window offscreen, on a real settings store in the test's
// folder, with recording stand-ins for the services the pages call: what a control did is read
// as the keys it wrote (TakeChanges) and the calls it made (TakeCalls). Each page can be grabbed
// at the window's size to the build's bin folder.
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <map>
#include <string>

#include "mainwnd/MainFakes.h"
#include "settings/windows/SettingsPage.h"
#include "settings/windows/SettingsPageMakers.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "support/ThrottleStandIns.h"

namespace settingstest {

// Key -> "s:" and the text, "i:" and the number, or "-" for a key removed.
using Changes = std::map<std::string, std::string>;

class RecordingThrottle : public NullBandwidthThrottle {
  public:
    explicit RecordingThrottle(maintest::Log& log) : m_log(log) {}
    void LoadSettings() override { m_log.push_back("throttle settings"); }

  private:
    maintest::Log& m_log;
};

class PageFixture : public SettingsWindowFixture {
  protected:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        m_services->openNap = &openNap;
        m_services->peerNet = &peer;
        m_services->bandwidthThrottle = &throttle;
        RegisterSettingsPages();
    }

    // The Settings window on the page of the key; the keys the page wrote on opening are taken.
    template <class Page>
    Page& Open(const std::string& key) {
        m_seen = Dump();
        window = new CSettingsWnd();
        EXPECT_TRUE(window->Create(key));
        window->show();
        Settle();
        auto* page = qobject_cast<Page*>(window->CurrentPage());
        EXPECT_NE(page, nullptr) << key;
        opened = TakeChanges();
        opened.erase("SettingsWnd_LastOpenDlg");
        return *page;
    }

    Changes Dump() const {
        Changes dump;
        settings.ForEach([&](const std::string& name, const std::string* text, int32_t value) {
            dump[name] = text ? "s:" + *text : "i:" + std::to_string(value);
        });
        return dump;
    }
    // What changed in the settings since the last call.
    Changes TakeChanges() {
        Changes now = Dump();
        Changes changed;
        for (const auto& [key, value] : now) {
            auto it = m_seen.find(key);
            if (it == m_seen.end() || it->second != value) changed[key] = value;
        }
        for (const auto& [key, value] : m_seen)
            if (!now.count(key)) changed[key] = "-";
        m_seen = std::move(now);
        return changed;
    }
    maintest::Log TakeCalls() { return std::exchange(log, {}); }

    // The page's control of that object name.
    template <class T>
    T* Find(const char* name) {
        T* found = window->CurrentPage()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Types into the field as the keyboard does, the old text replaced, and leaves it.
    static void TypeAndLeave(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!text.isEmpty()) QTest::keyClicks(edit, text);
        Leave(edit);
    }
    // The focus goes elsewhere.
    static void Leave(QWidget* control) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(control, &out);
    }

    // The window as it stands, to <bin>/settings-pages/<name>.png.
    void Grab(const std::string& name) {
        std::filesystem::create_directories(TULGO_BIN_DIR "/settings-pages");
        EXPECT_TRUE(window->grab().save(
            QString::fromStdString(std::string(TULGO_BIN_DIR "/settings-pages/") + name + ".png")));
    }

    maintest::Log log;
    maintest::FakeOpenNap openNap{log};
    maintest::FakePeerNetwork peer{log};
    RecordingThrottle throttle{log};
    QPointer<CSettingsWnd> window;
    // The keys the page wrote when it opened.
    Changes opened;

  private:
    Changes m_seen;
};

}  // namespace settingstest
