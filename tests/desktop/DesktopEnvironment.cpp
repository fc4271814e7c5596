// One desktop per test process (ctest runs every test in a process of its own): the server, the
// window manager and the tray start before the QApplication connects to them and stop after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "Desktop.h"

namespace desktoptest {

namespace {

std::unique_ptr<testsupport::DesktopSession> g_desktop;
std::string g_unavailable;
bool g_programsMissing = false;

class DesktopEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        const std::string missing = testsupport::DesktopSession::MissingPrograms(false);
        if (!missing.empty()) {
            g_programsMissing = true;
            g_unavailable = "not installed: " + missing;
        } else {
            auto desktop = std::make_unique<testsupport::DesktopSession>();
            // The tray is optional: the tests that need it skip without it.
            if (desktop->Start(testsupport::DesktopSession::MissingPrograms(true).empty())) {
                g_desktop = std::move(desktop);
            } else {
                g_unavailable = desktop->Error();
            }
        }
        if (g_desktop) {
            qputenv("DISPLAY", g_desktop->Display().c_str());
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "test_desktop";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        m_app.reset();
        g_desktop.reset();
    }

  private:
    std::unique_ptr<QApplication> m_app;
};

const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

testsupport::DesktopSession* Desktop() {
    return g_desktop.get();
}

const std::string& Unavailable() {
    return g_unavailable;
}

bool ProgramsMissing() {
    return g_programsMissing;
}

}  // namespace desktoptest

// The session bus library keeps a buffer when the platform looks for a bus that this desktop
// does not run; not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
