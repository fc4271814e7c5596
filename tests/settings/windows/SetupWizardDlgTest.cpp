// The setup wizard offscreen, worked through its controls: the manual path to Finish, the keys
// Enter and Esc, the proxy page's controls and the choice it shows, the failure pages and the
// connection test without a test server. Every page is grabbed to the build's bin folder.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <map>
#include <string>

#include "settings/ConnectionTest.h"
#include "settings/windows/ConnectionTestPage.h"
#include "settings/windows/PageFixture.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SetupWizardDlg.h"
#include "settings/windows/WizardPage.h"
#include "support/ScopedEnv.h"
#include "ui/windows/NumberEdit.h"

namespace {

using settingstest::SettingsWindowFixture;

class SetupWizardTest : public SettingsWindowFixture {
  protected:
    CSetupWizardDlg& Open(int step = 0) {
        wizard = new CSetupWizardDlg();
        wizard->SetStep(step);
        wizard->show();
        Settle();
        return *wizard;
    }
    CWizardPage& Current() {
        CWizardPage* page = wizard->CurrentPage();
        EXPECT_NE(page, nullptr);
        return *page;
    }
    QRadioButton* Radio(int id) { return Current().Radio(id); }
    QLineEdit* Edit(const char* name) { return Current().findChild<QLineEdit*>(name); }
    void Next() { Current().NextButton()->click(); }
    void Back() { Current().BackButton()->click(); }
    // Types into the edit as the keyboard does, the old text replaced.
    static void Type(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void Grab(const std::string& name) {
        std::filesystem::create_directories(TULGO_BIN_DIR "/wizard");
        EXPECT_TRUE(wizard->grab().save(
            QString::fromStdString(std::string(TULGO_BIN_DIR "/wizard/") + name + ".png")));
    }

    QPointer<CSetupWizardDlg> wizard;
};

TEST_F(SetupWizardTest, TheManualPathWritesWhatThePagesHoldAtFinish) {
    settings.SetString("LaunchSetting_0", "My Player");
    prompts.folders = {std::string("/home/ann/Incoming")};
    Open();
    Grab("00-welcome");
    EXPECT_EQ(Current().BackButton(), nullptr);
    Next();
    ASSERT_EQ(wizard->Step(), 1);
    EXPECT_FALSE(Current().NextButton()->isEnabled()) << "no name yet";
    Type(Edit("userName"), QStringLiteral("Ann \"the\" Bee"));
    EXPECT_TRUE(Current().NextButton()->isEnabled());
    Grab("01-user-name");
    Next();
    ASSERT_EQ(wizard->Step(), 2);
    Radio(1071)->click();  // Asia
    Grab("02-location");
    Next();
    ASSERT_EQ(wizard->Step(), 3);
    Current().findChild<QPushButton*>("browse")->click();
    EXPECT_EQ(Current().findChild<QLabel*>("incomingFolder")->text(),
              QStringLiteral("/home/ann/Incoming"));
    Grab("03-incoming-folder");
    Next();
    ASSERT_EQ(wizard->Step(), 6);
    Radio(1075)->click();  // Cable
    Grab("06-connection-type");
    Next();
    ASSERT_EQ(wizard->Step(), 50);
    Current().findChild<QPushButton*>("cancelTestManuallyConfigure")->click();
    ASSERT_EQ(wizard->Step(), 1080);
    EXPECT_TRUE(Radio(1066)->isChecked());
    Radio(1067)->click();
    Radio(1071)->click();
    Radio(1073)->click();
    Type(Edit("proxyAddress"), QStringLiteral("10.9.8.7:1090"));
    Type(Edit("proxyLogin"), QStringLiteral("ann"));
    Type(Edit("proxyPassword"), QStringLiteral("s3cret"));
    Grab("1080-proxy");
    Next();
    ASSERT_EQ(wizard->Step(), 1085);
    Radio(1067)->click();
    auto* tcp = Current().findChild<CNumberEdit*>("tcpPort");
    ASSERT_TRUE(tcp && tcp->isEnabled());
    // The last digit would leave the range: refused, and the range said beside the field.
    Type(tcp, QStringLiteral("99999"));
    EXPECT_EQ(tcp->text(), QStringLiteral("9999"));
    EXPECT_TRUE(tcp->RangeNoteShown());
    EXPECT_EQ(tcp->RangeNote()->text(), QStringLiteral("A number from 1 to 65535"));
    Grab("1085-tcp-port");
    Next();
    EXPECT_EQ(tcp->text(), QStringLiteral("9999"));
    ASSERT_EQ(wizard->Step(), 1090);
    EXPECT_TRUE(Radio(1066)->isChecked());
    EXPECT_FALSE(Current().findChild<CNumberEdit*>("udpPort")->isEnabled());
    Grab("1090-udp-port");
    Next();
    ASSERT_EQ(wizard->Step(), 1100);
    Radio(1067)->click();  // dark text on light
    Grab("1100-colour-scheme");
    Next();
    ASSERT_EQ(wizard->Step(), 1110);
    Grab("1110-finished");
    EXPECT_TRUE(settings.GetString("ZOLProtocol_ScreenName", nullptr) == nullptr)
        << "nothing is written before Finish";
    Next();

    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    const std::map<std::string, std::string> texts = {
        {"ZOLProtocol_ScreenName", "Ann_'the'_Bee"},
        {"OpenNap_DefaultLogin", "Ann_'the'_Bee"},
        {"IncomingFilePath", "/home/ann/Incoming"},
        {"Proxy_Address", "10.9.8.7:1090"},
        {"Proxy_Login", "ann"},
        {"Proxy_Password", "s3cret"},
        {"ExternalDNS_Address", "10.9.8.7"},
        {"LaunchSetting_0", "Play"},
    };
    for (const auto& [key, text] : texts) {
        const char* stored = settings.GetString(key, nullptr);
        EXPECT_EQ(stored ? std::string(stored) : "(none)", text) << key;
    }
    const std::map<std::string, int32_t> numbers = {
        {"ZOLP_Location", 3},
        {"LocalConnectionType", 7},
        {"Proxy_Type", 2},
        {"ExternalDNS_Port", 53},
        {"TCPPort", 9999},
        {"UDPPort", 0},
        {"ColorMaster_DefaultScheme", 0},
    };
    for (const auto& [key, value] : numbers) EXPECT_EQ(settings.GetInt(key, -1), value) << key;
}

// Run again, the wizard's name is the OpenNap login as the user last set it, not the peer
// network's name with the suffix that network added; a name left as shown changes neither, one
// typed is both. What Finish stored is what settings.dat holds.
TEST_F(SetupWizardTest, RunAgainTheNameIsTheLoginAsTheUserLastSetIt) {
    struct Case {
        const char* what;
        const char* login;  // stored, or nullptr
        const char* typed;  // nullptr: left as shown
        const char* shown;
        const char* screenAfter;
        const char* loginAfter;
    };
    const Case cases[] = {
        {"left as shown", "ann", nullptr, "ann", "ann123", "ann"},
        {"a login set on the OpenNap page", "bob", nullptr, "bob", "ann123", "bob"},
        {"a new name", "ann", "cy", "ann", "cy", "cy"},
        {"no login stored", nullptr, nullptr, "ann123", "ann123", "ann123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the peer network leaves its name once it has made it unique.
        settings.SetString("ZOLProtocol_ScreenName", "ann123");
        if (c.login)
            settings.SetString("OpenNap_DefaultLogin", c.login);
        else
            settings.Remove("OpenNap_DefaultLogin");
        Open(1);
        EXPECT_EQ(Edit("userName")->text().toStdString(), c.shown);
        if (c.typed) Type(Edit("userName"), QString::fromLatin1(c.typed));
        wizard->SetStep(1110);
        wizard->Finish();
        ASSERT_TRUE(settings.Save());
        CSettingsStore file;
        ASSERT_TRUE(file.Load());
        for (const CSettingsStore* store : {static_cast<const CSettingsStore*>(&settings),
                                            static_cast<const CSettingsStore*>(&file)}) {
            EXPECT_STREQ(store->GetString("ZOLProtocol_ScreenName", "(none)"), c.screenAfter);
            EXPECT_STREQ(store->GetString("OpenNap_DefaultLogin", "(none)"), c.loginAfter);
        }
        delete wizard.data();
    }
}

// Browse on the incoming-folder page opens the chooser in the folder the page shows, else (a new
// user's music folder not made yet, or none at all) in the home folder: never in the folder the
// program happened to start in.
TEST_F(SetupWizardTest, BrowseOpensInTheShownFolderElseInTheHomeFolder) {
    const std::string home = dir.Path() + "/home";
    const std::string music = home + "/Music/";
    std::filesystem::create_directories(music);
    testsupport::ScopedEnv homeEnv("HOME", home);
    pagetest::Log log;
    pagetest::RecordingFolder folder(log);
    m_services->incomingFolder = &folder;
    struct Case {
        const char* what;
        std::string shown;
        std::string start;
    };
    const Case cases[] = {
        {"an existing folder", music, music},
        {"a folder not made yet", home + "/Missing/", home},
        {"no folder", "", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.path = c.shown;
        prompts.folderStarts.clear();
        Open(wizard::kIncomingFolder);
        EXPECT_EQ(Current().findChild<QLabel*>("incomingFolder")->text(),
                  QString::fromStdString(c.shown));
        Current().findChild<QPushButton*>("browse")->click();
        EXPECT_EQ(prompts.folderStarts, std::vector<std::string>{c.start});
        delete wizard.data();
    }
    m_services->incomingFolder = nullptr;
}
TEST_F(SetupWizardTest, EnterRunsNextOnlyWhereNextCanBePressed) {
    Open(1);
    QLineEdit* name = Edit("userName");
    ASSERT_NE(name, nullptr);
    name->clear();
    ASSERT_FALSE(Current().NextButton()->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(wizard->Step(), 1) << "Enter with Next greyed out";
    QTest::keyClick(name, Qt::Key_Enter);
    EXPECT_EQ(wizard->Step(), 1);
    QTest::keyClicks(name, QStringLiteral("ann"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(wizard->Step(), 2);

    // Enter on a focused button still means the page's Next.
    wizard->SetStep(3);
    Current().BackButton()->setFocus();
    QTest::keyClick(Current().BackButton(), Qt::Key_Return);
    EXPECT_EQ(wizard->Step(), 6);

    // The outgoing-failed page: no choice, no Next; and Enter and Esc do nothing there at all.
    wizard->SetStep(55);
    EXPECT_FALSE(Current().NextButton()->isEnabled());
    Radio(1066)->click();
    EXPECT_TRUE(Current().NextButton()->isEnabled());
    QTest::keyClick(Radio(1066), Qt::Key_Return);
    QTest::keyClick(Radio(1066), Qt::Key_Escape);
    EXPECT_EQ(wizard->Step(), 55);
    for (int step : {60, 65}) {
        wizard->SetStep(step);
        QTest::keyClick(Radio(1066), Qt::Key_Return);
        QTest::keyClick(Radio(1066), Qt::Key_Escape);
        EXPECT_EQ(wizard->Step(), step);
    }
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(wizard->isVisible());

    // On the finished page Enter is Finish.
    wizard->SetStep(110);
    QTest::keyClick(Current().BackButton(), Qt::Key_Return);
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

TEST_F(SetupWizardTest, EscAndCancelAskBeforeTheWizardEnds) {
    Open(2);
    prompts.answers = {ui::PromptAnswer::No};
    QTest::keyClick(Radio(1066), Qt::Key_Escape);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              "You are not finished configuring Tulgo.\r\nAre you sure you want to cancel?");
    EXPECT_EQ(prompts.buttons[0], ui::PromptButtons::YesNo);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->Step(), 2);

    prompts.answers = {ui::PromptAnswer::Yes};
    Current().CancelButton()->click();
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);

    // Its close box ends it without the question.
    Open(3);
    wizard->close();
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_TRUE(settings.GetString("IncomingFilePath", nullptr) == nullptr);
}

TEST_F(SetupWizardTest, TheProxyPageGreysWhatTheChoiceLeavesNoUseFor) {
    Open(1080);
    QLineEdit* password = Edit("proxyPassword");
    ASSERT_NE(password, nullptr);
    // The password never shows, whatever is typed.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhSensitiveData);

    struct State {
        bool socks, address, password, through;
    };
    auto state = [&] {
        return State{Radio(1070)->isEnabled(), Edit("proxyAddress")->isEnabled(),
                     password->isEnabled(), Radio(1074)->isEnabled()};
    };
    ASSERT_TRUE(Radio(1066)->isChecked());
    State s = state();
    EXPECT_FALSE(s.socks || s.address || s.password || s.through);

    Radio(1067)->click();
    Radio(1071)->click();
    Radio(1074)->click();
    s = state();
    EXPECT_TRUE(s.socks && s.address && s.password && s.through);

    // SOCKS4 cannot pass names through: the choice moves to the proxy's name server.
    Radio(1070)->click();
    s = state();
    EXPECT_TRUE(s.socks && s.address);
    EXPECT_FALSE(s.password || s.through);
    EXPECT_TRUE(Radio(1073)->isChecked());
    EXPECT_FALSE(Radio(1074)->isChecked());
}

TEST_F(SetupWizardTest, TheProxyPageShowsTheChoiceInForce) {
    struct Case {
        const char* name;
        int32_t type;
        const char* dns;
        int checked;  // 0: none of the three
    };
    const Case cases[] = {
        {"the proxy's name server", 2, "10.0.0.5", 1073},
        {"the local system", 2, "", 1072},
        {"a name server set elsewhere", 2, "10.0.0.9", 0},
        {"names through the proxy", 3, "10.0.0.5", 1074},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.SetInt("Proxy_Type", c.type);
        settings.SetString("Proxy_Address", "10.0.0.5:1080");
        settings.SetString("ExternalDNS_Address", c.dns);
        Open(1080);
        EXPECT_TRUE(Radio(1067)->isChecked());
        EXPECT_TRUE(Radio(1071)->isChecked());
        for (int id : {1072, 1073, 1074}) {
            EXPECT_EQ(Radio(id)->isChecked(), id == c.checked) << id;
        }
        delete wizard.data();
    }
}

TEST_F(SetupWizardTest, TheFailurePagesRetestWithAPortOrGiveUp) {
    // The failure pages come after a test against a server that did not answer in full.
    settings.SetString("ConnectionTestHosts", "test.invalid");
    Open(60);
    Grab("60-tcp-failed");
    auto* port = Current().findChild<CNumberEdit*>("testPort");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(), QStringLiteral("6699")) << "the tested port";
    EXPECT_FALSE(port->isEnabled());
    Radio(1067)->click();
    EXPECT_TRUE(port->isEnabled());
    port->setText(QStringLiteral("70000"));
    Next();
    EXPECT_EQ(wizard->Step(), 50);
    EXPECT_EQ(wizard->TestPage()->TcpPort(), 65535);
    wizard->TestPage()->StopTest();

    // Giving up on TCP gives up UDP too; on UDP only UDP.
    struct Case {
        int step;
        uint16_t tcp, udp;
    };
    for (const Case& c : {Case{60, 0, 0}, Case{65, 7000, 0}}) {
        SCOPED_TRACE(c.step);
        delete wizard.data();
        settings.SetInt("TCPPort", 7000);
        settings.SetInt("UDPPort", 7001);
        Open(c.step);
        if (c.step == 65) Grab("65-udp-failed");
        Radio(1066)->click();
        Next();
        ASSERT_EQ(wizard->Step(), 100);
        Grab("100-colour-scheme");
        Next();
        ASSERT_EQ(wizard->Step(), 110);
        Grab("110-finished");
        Next();
        EXPECT_EQ(settings.GetInt("TCPPort", -1), c.tcp);
        EXPECT_EQ(settings.GetInt("UDPPort", -1), c.udp);
    }

    delete wizard.data();
    Open(55);
    Grab("55-outgoing-failed");
    Radio(1067)->click();
    Next();
    EXPECT_EQ(wizard->Step(), 1080);
    EXPECT_TRUE(Radio(1067)->isChecked()) << "the proxy chosen";
    Back();
    EXPECT_EQ(wizard->Step(), 50);
}

TEST_F(SetupWizardTest, WithoutTestServersTheTestSaysSoAndLeadsToTheProxyPage) {
    Open(6);
    Next();
    ASSERT_EQ(wizard->Step(), 50);
    Grab("50-connection-test");
    EXPECT_FALSE(Current().NextButton()->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return wizard->Step() == 1080; }));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("No test servers are configured"), std::string::npos);
    EXPECT_EQ(prompts.icons[0], ui::PromptIcon::Information);
    // Back passes over the test, which would only end the same way and lead back here: the
    // user reaches the pages before it.
    Back();
    EXPECT_EQ(wizard->Step(), 6);
    QApplication::processEvents();
    EXPECT_EQ(wizard->Step(), 6);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(SetupWizardTest, BackFromTheTestPageStopsTheTest) {
    // A test server that never answers: the test counts down, then waits for the lookup.
    settings.SetString("ConnectionTestHosts", "test.invalid");
    Open(50);
    CConnectionTest* test = wizard->TestPage()->Test();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->Running());
    EXPECT_GT(wizard->TestPage()->ProgressBar()->value(), 0);
    Grab("50-connection-test-countdown");
    Back();
    EXPECT_EQ(wizard->Step(), 6);
    EXPECT_FALSE(test->Running());
    // Coming back starts a fresh countdown.
    Next();
    EXPECT_TRUE(test->Running());
    EXPECT_EQ(test->Countdown(), CConnectionTest::kCountdownTicks);
}

}  // namespace
