#pragma once
// The real main window offscreen with stand-in subsystems and test windows of every kind, for
// the tests of the windows it opens and the strip it carries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "MainFakes.h"
#include "WindowKinds.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/ModalRunner.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

namespace maintest {

class MainWndFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = dir.Path() + "/";
        m_services->settings = &settings;
        m_services->language = &language;
        language.LoadDefaults();
        g_appClosing = false;
        g_startMinimised = false;
        RegisterTestWindows();
    }
    void TearDown() override {
        delete main.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainwnd::SetModalRunner({});
        mainwnd::SetPopupMenuRunner({});
        CMasterWnd::SetTrayProbe({});
        WindowMakers() = CWindowMakers{};
        g_appClosing = false;
        g_startMinimised = false;
    }

    // Creates the window and runs its start-up command. With a tray no notice box opens.
    CMasterWnd& Open(bool tray = true) {
        CMasterWnd::SetTrayProbe([tray] { return tray; });
        main = new CMasterWnd();
        EXPECT_TRUE(main->CreateFrame());
        QApplication::processEvents();
        return *main;
    }

    testsupport::TempDir dir;
    CSettingsStore settings;
    CLanguageTable language;
    Log log;
    FakeSubsystems fakes{log};
    QPointer<CMasterWnd> main;
    ServicesFixture m_services{services()};  // with the fakes' registrations
};

}  // namespace maintest
