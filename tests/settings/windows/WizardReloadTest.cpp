// After the wizard run again from the Settings window ends with OK, the running services take
// over what it wrote: the socket manager its proxy, the incoming folder its path, the transfers
// their queue limits, the peer network the new name (and secondary mode where no public address
// is), and every window its colours.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/Util.h"
#include "mainwnd/MainWndFixture.h"
#include "mainwnd/RecordingPrompts.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/SocketManager.h"
#include "settings/windows/SettingsWnd.h"
#include "settings/windows/SetupWizardDlg.h"
#include "settings/windows/WizardPage.h"
#include "ui/ColorListener.h"
#include "ui/ColorMaster.h"

namespace {

class WizardReloadTest : public maintest::MainWndFixture {
  protected:
    CSettingsWnd* SettingsWindow() const {
        for (CFloatWnd* window : main->FloatWnds())
            if (auto* settings = dynamic_cast<CSettingsWnd*>(window)) return settings;
        return nullptr;
    }
};

struct ColorsWatch : CColorListener {
    void OnColorsChanged() override { ++told; }
    int told = 0;
};

TEST_F(WizardReloadTest, TheServicesTakeOverWhatTheWizardWrote) {
    CColorMaster colors;
    maintest::RecordingPrompts prompts;
    CSocketManager sockets;
    m_services->colors = &colors;
    m_services->prompts = &prompts;
    m_services->socketManager = &sockets;
    CSettingsWnd::Register();
    fakes.peer->primary = true;
    fakes.folder.path = "/old/";
    Open();
    ColorsWatch watch;

    mainwnd::SetModalRunner([&](QDialog& dialog) {
        auto* wizard = qobject_cast<CSetupWizardDlg*>(&dialog);
        if (!wizard) return int(QDialog::Rejected);
        // The name, then the manual path with a SOCKS5 proxy.
        auto* name = wizard->CurrentPage()->findChild<QLineEdit*>("userName");
        name->setText(QStringLiteral("Zed"));
        wizard->SetStep(1080);
        wizard->CurrentPage()->Radio(1067)->click();
        wizard->CurrentPage()->Radio(1071)->click();
        wizard->CurrentPage()->findChild<QLineEdit*>("proxyAddress")->setText("10.4.4.4:1080");
        wizard->SetStep(1110);
        log.clear();
        wizard->Finish();
        return wizard->result();
    });
    main->ShowSettings(std::nullopt);
    CSettingsWnd* settingsWnd = SettingsWindow();
    ASSERT_NE(settingsWnd, nullptr);
    prompts.answers = {ui::PromptAnswer::No};
    settingsWnd->WizardButton()->click();

    EXPECT_EQ(sockets.ProxyType(), 2);
    EXPECT_EQ(sockets.ProxyAddress(), "10.4.4.4:1080");
    EXPECT_NE(maintest::IndexOf(log, "folder path"), log.size());
    EXPECT_NE(maintest::IndexOf(log, "queue limits"), log.size());
    EXPECT_NE(maintest::IndexOf(log, "peer name Zed"), log.size());
    EXPECT_EQ(maintest::IndexOf(log, "peer secondary") != log.size(), !HasPublicAddress());
    EXPECT_GE(watch.told, 1) << "every window reloads its colours";
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SettingsWindow(), nullptr) << "the Settings window closed";
}

}  // namespace
