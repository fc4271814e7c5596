#pragma once
// A temporary home for the setup program's tests (HOME and the XDG folders inside it), the
// wizard of the test setup program with a scripted folder chooser, and the checks the tests
// share: digests and desktop-entry validation by the outside tools, waiting on the event loop.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "installer/Folders.h"
#include "installer/RunProgram.h"
#include "installer/windows/InstallerWizard.h"
#include "installer/windows/Payloads.h"
#include "installer/windows/SetupPage.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace installertest {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The page pictures go to the build's bin folder.
inline const std::string kShots = std::string(TULGO_BIN_DIR) + "/installer/";

// "sha256sum"'s digest of a file; "" when it cannot tell.
inline std::string Sha256Sum(const std::string& path) {
    const std::optional<std::string> out = installer::RunProgram({"sha256sum", path}, 20000);
    return out ? out->substr(0, out->find(' ')) : std::string();
}

inline std::string Read(const std::string& path) {
    return fs::exists(path) ? TempDir::ReadFile(path) : std::string();
}

// Runs the event loop until done() holds, up to timeoutMs.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    return QTest::qWaitFor(done, timeoutMs);
}

class InstallerFixture : public testing::Test {
  protected:
    InstallerFixture() : home(dir.File("home")), homeEnv("HOME", home) {
        fs::create_directories(home);
        wizard.SetFolderChooser([this](QWidget*, const QString& title, const QString& start) {
            chooserTitle = title;
            chooserStarts.push_back(start);
            if (answers.empty()) return QString();
            const QString answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    installer::CSetupPage* Page() const { return wizard.CurrentPage(); }
    installer::CInstallerWizard::State State() const { return wizard.CurrentState(); }
    template <typename T>
    T* Page() const {
        return dynamic_cast<T*>(wizard.CurrentPage());
    }
    QPushButton* Button(const char* name) const {
        return Page() ? Page()->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    // Clicks a visible button of the current page with the mouse.
    void Click(const char* name) {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The folder page's next "Browse" picks this folder.
    void WillChoose(const std::string& folder) {
        answers.push_back(QString::fromStdString(folder));
    }
    QString FolderShown() const {
        QLabel* label = Page() ? Page()->findChild<QLabel*>(QStringLiteral("folder")) : nullptr;
        return label ? label->text() : QString();
    }
    static void Grab(QWidget* page, const std::string& name) {
        fs::create_directories(kShots);
        EXPECT_TRUE(page->grab().save(QString::fromStdString(kShots + name + ".png"))) << name;
    }
    // From the welcome page to the folder page.
    void ToFolderPage() {
        wizard.Start();
        Click("next");
        Click("accept");
        ASSERT_EQ(State(), installer::CInstallerWizard::kFolder);
    }

    TempDir dir;
    std::string home;
    testsupport::ScopedEnv homeEnv;
    // The user's own install, also when the tests run as the superuser.
    installer::CInstallerWizard wizard{installer::EmbeddedPayloads(),
                                       installer::DefaultPlaces(false)};
    std::deque<QString> answers;
    std::vector<QString> chooserStarts;
    QString chooserTitle;
};

}  // namespace installertest
