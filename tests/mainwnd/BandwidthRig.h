#pragma once
// The bandwidth panel docked in a stand-in main window, reading the real monitor on a manual
// clock; shared by its tests and its benchmark.
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <algorithm>
#include <cstdint>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/BandwidthWnd.h"
#include "net/BandwidthMonitor.h"
#include "platform/Clock.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"
#include "ui/FakeMasterWnd.h"

class BandwidthRig {
  public:
    explicit BandwidthRig(uint64_t startMs) : clock{startMs} {
        g_programDir = dir.Path() + "/";
        language.LoadDefaults();
        colors.ApplyDefaultScheme(0);
        // Each booking falls into the one second it is made in.
        monitor.SetAverageDuration(1);
    }
    ~BandwidthRig() { delete wnd.data(); }

    // The panel docked at (0, 0, width, height) of the main window.
    bool OpenPanel(int width, int height) {
        host.widget.resize(std::max(width, host.widget.width()),
                           std::max(height, host.widget.height()));
        host.dockRect = QRect(0, 0, width, height);
        wnd = new CBandwidthWnd();
        const bool created = wnd->CreatePanel("Bandwidth", QIcon());
        QApplication::processEvents();
        return created;
    }
    // Books bytes at the very start of a second; the clock stays where it was.
    void Book(uint64_t second, bool incoming, int category, uint32_t bytes) {
        const uint64_t now = clock.Now();
        clock.Set(second * 1000);
        incoming ? monitor.AddIncoming(category, bytes) : monitor.AddOutgoing(category, bytes);
        clock.Set(now);
    }

    testsupport::TempDir dir;
    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    CColorMaster colors;
    CBandwidthMonitor monitor;
    ServicesFixture scope{{.settings = &settings,
                           .language = &language,
                           .bandwidthMonitor = &monitor,
                           .colors = &colors}};
    testsupport::FakeMasterWnd host;
    QPointer<CBandwidthWnd> wnd;
};
