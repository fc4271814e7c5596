#pragma once
// The settings windows offscreen: a data folder, the settings, the built-in texts, the colour
// store, prompts answered from a queue, and the program loop driven from Qt's as in the client
// (the connection test runs on it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <functional>
#include <vector>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/RecordingPrompts.h"
#include "mainwnd/windows/ModalRunner.h"
#include "platform/EventLoop.h"
#include "settings/windows/SettingsPage.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/QtLoopBridge.h"

namespace settingstest {

class SettingsWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = dir.Path() + "/";
        g_appClosing = false;
        language.LoadDefaults();
        platform::SetMainLoop(&loop);
        m_services->settings = &settings;
        m_services->language = &language;
        m_services->colors = &colors;
        m_services->prompts = &prompts;
    }
    void TearDown() override {
        // A window deleted takes its own top-level children (a list's popup) with it.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CFloatWnd*>(w) || qobject_cast<QDialog*>(w)) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainwnd::SetModalRunner({});
        ClearSettingsPageMakers();
        platform::SetMainLoop(nullptr);
        g_appClosing = false;
        g_programDir.clear();
    }

    // Runs both loops until the condition holds (a few seconds at most).
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qWait(5);
        }
        return true;
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    testsupport::TempDir dir;
    CSettingsStore settings;
    CLanguageTable language;
    CColorMaster colors;
    maintest::RecordingPrompts prompts;
    platform::EventLoop loop;
    ui::QtLoopBridge bridge{loop};
    ServicesFixture m_services{services()};
};

}  // namespace settingstest
