// What was typed last into a page of the Settings window is stored however the page goes: the
// Close button, the title bar's close (a close event), Escape, another row of the tree, Enter in
// the field; read back from the store and from settings.dat. The Launching page's entry too,
// saved as by its Save button, or kept on the page with the reason when it cannot be saved.
// Control characters never get into a text field, and the proxy's login and password stay
// within what a SOCKS5 login carries.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "core/LaunchList.h"
#include "settings/windows/LaunchingPage.h"
#include "settings/windows/PageFixture.h"

namespace {

using pagetest::Keys;
using pagetest::PageFixture;

class TypedTextTest : public PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The port pages' listener is not what these tests look at.
        m_services->incomingConnections = nullptr;
        LaunchList().SetTexts({});
    }
    void TearDown() override {
        LaunchList().SetTexts({});
        PageFixture::TearDown();
    }

    // Types into the field by keys, one a character, as a user does (an empty text: the field
    // emptied), and leaves the focus in it.
    static void TypeInto(QWidget* field, const QString& text) {
        field->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
        if (auto* list = qobject_cast<QComboBox*>(field)) list->lineEdit()->selectAll();
        if (auto* lines = qobject_cast<QPlainTextEdit*>(field)) lines->selectAll();
        if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
};

TEST_F(TypedTextTest, WhatWasTypedLastIsStoredHoweverThePageGoes) {
    struct Field {
        const char* page;
        const char* name;  // the object name, or "#" and the control's id
        const char* key;
        const char* typed;
        bool enterIsNewLine = false;
    };
    const Field fields[] = {
        {"Connection_TCPOut", "proxyPassword", "Proxy_Password", "s3cret"},
        {"Connection_TCPOut", "proxyLogin", "Proxy_Login", "ann"},
        {"Connection_TCPOut", "connectTimeout", "Connect_Timeout", "40"},
        {"Connection_TCPIn", "port", "TCPPort", "7001"},
        {"Connection_DNS", "dnsAddress", "ExternalDNS_Address", "10.0.0.9"},
        {"OpenNap", "login", "OpenNap_DefaultLogin", "annbee"},
        {"Search", "#1010", "SearchWnd_FileTypeButtonAText", "Lists"},
        {"Queuing", "kickdownThreshold", "OpenNap_ConnTypeKickdownThreshold", "7"},
        {"TulgoPeerNet", "testHosts", "ConnectionTestHosts", "probe.test", true},
    };
    using Way = std::function<void(QWidget * field)>;
    const std::pair<const char*, Way> ways[] = {
        {"the Close button", [&](QWidget*) { window->CloseButton()->click(); }},
        {"the title bar's close", [&](QWidget*) { window->close(); }},
        {"Escape", [&](QWidget* field) { QTest::keyClick(field, Qt::Key_Escape); }},
        {"another page", [&](QWidget*) { window->SelectPage("Misc"); }},
        {"Enter", [&](QWidget* field) { QTest::keyClick(field, Qt::Key_Return); }},
    };
    for (const Field& f : fields) {
        for (const auto& [how, way] : ways) {
            if (f.enterIsNewLine && std::string(how) == "Enter") continue;
            SCOPED_TRACE(std::string(f.page) + " " + f.name + ", " + how);
            settings.Remove(f.key);
            // The fields these are typed into in use.
            settings.SetInt("Proxy_Type", 2);
            settings.SetString("ExternalDNS_Address", "10.0.0.1");
            settings.SetInt("TCPPort", 6699);
            Open(f.page);
            QWidget* field = f.name[0] == '#'
                                 ? Page().Control(std::stoi(f.name + 1))
                                 : Page().findChild<QWidget*>(QString::fromLatin1(f.name));
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(field->isEnabled());
            TypeInto(field, QString::fromLatin1(f.typed));
            way(field);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            Settle();
            EXPECT_EQ(Saved(f.key), f.typed);
            delete window.data();
        }
    }
}

TEST_F(TypedTextTest, ALaunchEntryTypedIsSavedWhenThePageGoesOrSaysWhyItCannotBe) {
    const char* names[] = {"extensions", "action", "command", "parameters", "folder"};
    const auto type = [&](const std::vector<std::string>& entry) {
        auto* title = Find<QComboBox>("title");
        TypeInto(title, QString::fromStdString(entry[0]));
        for (int i = 0; i < 5; ++i)
            if (!entry[i + 1].empty())
                TypeInto(Find<QLineEdit>(names[i]), QString::fromStdString(entry[i + 1]));
    };
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"another page", [&] { window->SelectPage("Misc"); }},
        {"the Close button", [&] { window->CloseButton()->click(); }},
        {"Enter in the command",
         [&] { QTest::keyClick(Find<QLineEdit>("command"), Qt::Key_Return); }},
        {"Enter in the title", [&] { QTest::keyClick(Find<QComboBox>("title"), Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        LaunchList().SetTexts({});
        for (int n = 0; n < 6; ++n) settings.Remove("LaunchSetting_" + std::to_string(n));
        Open("Launching");
        type({"Play", ".ogg", "play", "player", "%path%", ""});
        c.leave();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Settle();
        EXPECT_EQ(Saved("LaunchSetting_0"), "Play");
        EXPECT_EQ(Saved("LaunchSetting_3"), "player");
        EXPECT_EQ(Saved("LaunchSetting_4"), "%path%");
        EXPECT_EQ(LaunchList().ToolCount(), 1u);
        EXPECT_TRUE(prompts.messages.empty());
        delete window.data();
    }

    // An entry without a command cannot be saved: the page says so and stays, with what was
    // typed, whether the window was to close or to show another page.
    Open("Launching");
    type({"View", ".jpg", "open", "", "", ""});
    window->close();
    Settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    window->SelectPage("Misc");
    Settle();
    EXPECT_EQ(window->SelectedPage(), "Launching");
    ASSERT_NE(qobject_cast<CLaunchingPage*>(window->CurrentPage()), nullptr);
    EXPECT_EQ(Find<QLineEdit>("extensions")->text(), QStringLiteral(".jpg"));
    EXPECT_EQ(prompts.messages, std::vector<std::string>(2,
                                                         "The entry needs a command: the "
                                                         "program to run, with %path% where "
                                                         "the file goes."));
    EXPECT_EQ(Saved("LaunchSetting_6"), "(none)");
    // Mended, it is saved as the window closes.
    TypeInto(Find<QLineEdit>("command"), QStringLiteral("viewer"));
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_EQ(Saved("LaunchSetting_6"), "View");
    EXPECT_EQ(Saved("LaunchSetting_9"), "viewer");

    // A delete is kept when the page goes, not only at the next save.
    Open("Launching");
    Find<QComboBox>("title")->setEditText(QStringLiteral("Play"));
    Find<QPushButton>("delete")->click();
    EXPECT_EQ(Saved("LaunchSetting_0"), "Play") << "not before the page goes";
    window->SelectPage("Misc");
    Settle();
    EXPECT_EQ(Saved("LaunchSetting_0"), "View");
    EXPECT_EQ(Saved("LaunchSetting_6"), "(none)");
}

TEST_F(TypedTextTest, ControlCharactersAreRefusedAsTheyComeAndTheProxyLoginKeepsToItsLimit) {
    struct Case {
        const char* page;
        const char* name;
        const char* key;
        const char* typed;  // then pasted at its end
        const char* pasted;
        const char* stored;
    };
    const Case cases[] = {
        {"OpenNap", "login", "OpenNap_DefaultLogin", "ann", "\x7f", "ann"},
        {"OpenNap", "password", "OpenNap_DefaultPassword", "pw", "\x01\x07", "pw"},
        {"OpenNap", "login", "OpenNap_DefaultLogin", "ann", "b\u0085c", "ann"},
        {"Connection_TCPOut", "proxyPassword", "Proxy_Password", "s3", "cr\x1b", "s3"},
        {"Connection_TCPOut", "proxyLogin", "Proxy_Login", "ann", "\nbee", "ann"},
        {"Search", "#1010", "SearchWnd_FileTypeButtonAText", "Li", "st\ts", "Li"},
    };
    settings.SetInt("Proxy_Type", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.name);
        Open(c.page);
        auto* field = c.name[0] == '#'
                          ? qobject_cast<QLineEdit*>(Page().Control(std::stoi(c.name + 1)))
                          : Find<QLineEdit>(c.name);
        ASSERT_NE(field, nullptr);
        TypeInto(field, QString::fromUtf8(c.typed));
        field->insert(QString::fromUtf8(c.pasted));
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "the paste was refused whole";
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Saved(c.key), c.stored);
    }

    // A launch title.
    Open("Launching");
    auto* title = Find<QComboBox>("title");
    TypeInto(title, QStringLiteral("Play"));
    title->lineEdit()->insert(QStringLiteral("\x01"));
    EXPECT_EQ(title->currentText(), QStringLiteral("Play"));
    delete window.data();

    // The proxy login and password hold at most 255 bytes: typed letters of two bytes stop at
    // 127, a longer paste is cut at 255 letters of one.
    Open("Connection_TCPOut");
    for (const char* name : {"proxyLogin", "proxyPassword", "proxyAddress"}) {
        auto* field = Find<QLineEdit>(name);
        EXPECT_EQ(field->maxLength(), std::string(name) == "proxyAddress" ? 64 : 255) << name;
    }
    auto* login = Find<QLineEdit>("proxyLogin");
    TypeInto(login, QString(130, QChar(0x00e9)));
    EXPECT_EQ(login->text(), QString(127, QChar(0x00e9)));
    auto* password = Find<QLineEdit>("proxyPassword");
    TypeInto(password, QString());
    password->insert(QString(300, QLatin1Char('p')));
    EXPECT_EQ(password->text().size(), 255);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Saved("Proxy_Login").size(), 254u);
    EXPECT_EQ(Saved("Proxy_Password"), std::string(255, 'p'));
}

}  // namespace
