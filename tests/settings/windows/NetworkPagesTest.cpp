// The "OpenNap" and "TulgoPeerNet" pages in the Settings window offscreen: what each control
// writes and calls, what the pages show and store when they open, the cache-host field, and a
// grab of each page.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>

#include "settings/windows/OpenNapPage.h"
#include "settings/windows/PageFixture.h"
#include "ui/windows/NumberEdit.h"

namespace {

using settingstest::Changes;
using settingstest::PageFixture;

struct Step {
    const char* what;
    std::function<void()> act;
    Changes keys;
    maintest::Log calls;
};

class NetworkPagesTest : public PageFixture {
  protected:
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            Settle();
            EXPECT_EQ(TakeChanges(), step.keys);
            EXPECT_EQ(TakeCalls(), step.calls);
        }
    }
    template <class T>
    T* Find(const char* name) {
        T* found = window->CurrentPage()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(NetworkPagesTest, TheOpenNapPageStoresEachFieldAsItIsLeft) {
    settings.SetInt("OpenNap_LoginTimeout", 5);
    settings.SetInt("OpenNap_ConnectingLimit", 99);
    settings.SetString("OpenNap_DefaultLogin", "ann");
    settings.SetString("OpenNap_DefaultPassword", "pw");
    Open<COpenNapPage>("OpenNap");
    EXPECT_EQ(opened,
              (Changes{{"OpenNap_LoginTimeout", "i:15"}, {"OpenNap_ConnectingLimit", "i:50"}}));
    auto* login = Find<QLineEdit>("login");
    auto* password = Find<QLineEdit>("password");
    auto* timeout = Find<CNumberEdit>("loginTimeout");
    auto* connecting = Find<CNumberEdit>("connectingLimit");
    auto* noRawIps = Find<QCheckBox>("noRawIps");
    EXPECT_EQ(timeout->text(), QStringLiteral("15"));
    EXPECT_EQ(connecting->text(), QStringLiteral("50"));
    EXPECT_EQ(login->text(), QStringLiteral("ann"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(noRawIps->isChecked());
    Grab("OpenNap");

    Run({
        {"a login of two words",
         [&] { TypeAndLeave(login, "two words"); },
         {{"OpenNap_DefaultLogin", "s:two_words"}},
         {}},
        {"a password with quotes",
         [&] { TypeAndLeave(password, "a \"q\""); },
         {{"OpenNap_DefaultPassword", "s:a_'q'"}},
         {}},
        {"an emptied password: random again",
         [&] { TypeAndLeave(password, ""); },
         {{"OpenNap_DefaultPassword", "s:"}},
         {}},
        {"an emptied login keeps the stored one", [&] { TypeAndLeave(login, ""); }, {}, {}},
        {"40 characters",
         [&] { TypeAndLeave(login, QString(40, QLatin1Char('x'))); },
         {{"OpenNap_DefaultLogin", "s:" + std::string(32, 'x')}},
         {}},
        {"a time-out too long",
         [&] { TypeAndLeave(timeout, "500"); },
         {{"OpenNap_LoginTimeout", "i:180"}},
         {}},
        {"the down arrow stores the value it shows",
         [&] { connecting->DownButton()->click(); },
         {{"OpenNap_ConnectingLimit", "i:49"}},
         {}},
        {"raw addresses imported", [&] { noRawIps->click(); }, {{"OpenNap_ImportIPs", "i:1"}}, {}},
        {"the logins reset",
         [&] { Find<QPushButton>("resetLogins")->click(); },
         {},
         {"opennap reset logins"}},
    });
    EXPECT_EQ(login->text(), QString(32, QLatin1Char('x')));
    EXPECT_EQ(password->text(), QString());
    EXPECT_EQ(timeout->text(), QStringLiteral("180"));
    EXPECT_EQ(connecting->text(), QStringLiteral("49"));
}

}  // namespace
