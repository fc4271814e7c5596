// The Settings window offscreen: its tree of pages, the page kept from one opening to the next,
// pages made on selection and left alone when asked for again, Enter inert and Esc closing, the
// Setup Wizard button's three answers, and the colour row and picker of the appearance pages.
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/LaunchList.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "settings/windows/ColorRow.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "settings/windows/SetupWizardDlg.h"
#include "ui/windows/ColorRef.h"

namespace {

using settingstest::SettingsWindowFixture;

class SettingsWndTest : public SettingsWindowFixture {
  protected:
    // A new window on that page (none: the page used last).
    CSettingsWnd& Open(const std::optional<std::string>& page = std::nullopt) {
        auto* window = new CSettingsWnd();
        EXPECT_TRUE(window->Create(page));
        Settle();
        return *window;
    }
    // Selects the row of a key as a click on it does.
    static void Click(CSettingsWnd& window, const std::string& key) {
        QTreeWidget* tree = window.Tree();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString().toStdString() != key) continue;
            const QRect r = tree->visualItemRect(*it);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
            return;
        }
        ADD_FAILURE() << "no row " << key;
    }
    // A page for the key that counts how often it was made.
    void RegisterCountedPage(const std::string& key) {
        RegisterSettingsPage(key, [this](QWidget* parent) {
            ++made;
            auto* page = new CSettingsPage(parent);
            page->resize(200, 200);
            auto* edit = new QLineEdit(page);
            edit->setObjectName(QStringLiteral("field"));
            return page;
        });
    }
    int made = 0;
};

TEST_F(SettingsWndTest, TheTreeHoldsItsTwentyNinePagesUnderTheirParents) {
    CSettingsWnd& window = Open();
    // Label, depth and expanded state of each row, in order.
    struct Row {
        const char* label;
        int depth;
        bool expanded;
    };
    const std::vector<Row> expected = {
        {"Appearance", 0, false},
        {"OpenNap Network Window", 1, false},
        {"OpenNap Server Msgs", 1, false},
        {"Library Window", 1, false},
        {"Channel List Window", 1, false},
        {"Channel Window", 1, false},
        {"Search Window", 1, false},
        {"Hotlist", 1, false},
        {"Browse Window", 1, false},
        {"Private Chat Window", 1, false},
        {"Ignored Users Window", 1, false},
        {"Transfers Window", 1, false},
        {"Bandwidth Window", 1, false},
        {"Internet Connection", 0, true},
        {"Outgoing TCP Connections", 1, false},
        {"Incoming TCP Connections", 1, false},
        {"In/Out UDP Packets", 1, false},
        {"Host Name Resolution", 1, false},
        {"Tulgo Peer Network", 0, false},
        {"OpenNap Networks", 0, false},
        {"Incoming Msgs & Privacy", 0, false},
        {"Library", 0, false},
        {"Channels", 0, false},
        {"Search", 0, false},
        {"File Transfers", 0, true},
        {"Queuing", 1, false},
        {"Bandwidth Throttle", 0, false},
        {"File Launching", 0, false},
        {"Miscellaneous", 0, false},
    };
    std::vector<std::string> labels;
    size_t i = 0;
    for (QTreeWidgetItemIterator it(window.Tree()); *it; ++it, ++i) {
        labels.push_back((*it)->text(0).toStdString());
        if (i >= expected.size()) continue;
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ((*it)->text(0).toStdString(), expected[i].label);
        EXPECT_EQ((*it)->parent() ? 1 : 0, expected[i].depth);
        if ((*it)->childCount() > 0) {
            EXPECT_EQ((*it)->isExpanded(), expected[i].expanded);
        }
    }
    EXPECT_EQ(labels.size(), 29u);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window.WizardButton()->text(), QStringLiteral("Setup Wizard..."));
    EXPECT_EQ(window.CloseButton()->text(), QStringLiteral("Close"));
    // The right side of a page not made stays empty.
    EXPECT_EQ(window.CurrentPage(), nullptr);
}

TEST_F(SettingsWndTest, ItOpensOnThePageShownLastAndOnAPageAskedFor) {
    {
        CSettingsWnd& window = Open();
        EXPECT_EQ(window.SelectedPage(), "Appearance") << "nothing stored yet";
        Click(window, "Connection_UDP");
        EXPECT_EQ(window.SelectedPage(), "Connection_UDP");
        window.CloseButton()->click();
        Settle();
    }
    EXPECT_STREQ(settings.GetString("SettingsWnd_LastOpenDlg", nullptr), "Connection_UDP");
    {
        CSettingsWnd& window = Open();
        EXPECT_EQ(window.SelectedPage(), "Connection_UDP");
        EXPECT_EQ(window.Tree()->currentItem()->text(0), QStringLiteral("In/Out UDP Packets"));
        window.close();
        Settle();
    }
    struct Case {
        const char* key;
        std::optional<std::string> selected;
    };
    const Case cases[] = {
        {"Appearance_Network", "Appearance_Network"},
        {"AppearanceOpenNapServerMsgs", "AppearanceOpenNapServerMsgs"},
        // Keys are compared exactly: this one names no page.
        {"appearance", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CSettingsWnd& window = Open(std::string(c.key));
        EXPECT_EQ(window.SelectedPage(), c.selected);
        window.close();
        Settle();
    }
    // An unknown key leaves what an open window shows as it is.
    CSettingsWnd& window = Open(std::string("Queuing"));
    window.SelectPage("NoSuchPage");
    EXPECT_EQ(window.SelectedPage(), "Queuing");
}

TEST_F(SettingsWndTest, APageIsMadeOnSelectionAndKeptWhenAskedForAgain) {
    RegisterCountedPage("Connection_UDP");
    // A page whose maker fails leaves the right side empty; its key is kept all the same.
    RegisterSettingsPage("Search", [](QWidget*) -> CSettingsPage* { return nullptr; });
    CSettingsWnd& window = Open(std::string("Connection_UDP"));
    ASSERT_EQ(made, 1);
    QPointer<CSettingsPage> page = window.CurrentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pos(), CSettingsWnd::PagePosition());
    EXPECT_TRUE(page->isVisible());
    page->findChild<QLineEdit*>()->setText(QStringLiteral("typed"));

    window.SelectPage("Connection_UDP");
    window.ShowPage(std::string("Connection_UDP"));
    Settle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window.CurrentPage(), page.data());
    EXPECT_EQ(page->findChild<QLineEdit*>()->text(), QStringLiteral("typed"));

    Click(window, "Search");
    Settle();
    EXPECT_FALSE(page) << "the page goes with its selection";
    EXPECT_EQ(window.CurrentPage(), nullptr);
    EXPECT_STREQ(settings.GetString("SettingsWnd_LastOpenDlg", nullptr), "Search");
}

// Enter closes neither a page nor the window; Escape closes the window, as it closes every
// floating window, wherever the focus is in it.
TEST_F(SettingsWndTest, EnterClosesNothingAndEscapeClosesTheWindow) {
    RegisterCountedPage("Misc");
    using Target = std::function<QWidget*(CSettingsWnd&)>;
    const std::pair<const char*, Target> targets[] = {
        {"a page's field",
         [](CSettingsWnd& w) { return w.CurrentPage()->findChild<QLineEdit*>(); }},
        {"the tree", [](CSettingsWnd& w) { return w.Tree(); }},
        {"Close", [](CSettingsWnd& w) { return w.CloseButton(); }},
        {"the wizard's button", [](CSettingsWnd& w) { return w.WizardButton(); }},
        {"the page", [](CSettingsWnd& w) { return w.CurrentPage(); }},
        {"the window", [](CSettingsWnd& w) { return &w; }},
    };
    for (const auto& [what, target] : targets) {
        SCOPED_TRACE(what);
        CSettingsWnd& window = Open(std::string("Misc"));
        QPointer<CSettingsWnd> alive = &window;
        QPointer<CSettingsPage> page = window.CurrentPage();
        ASSERT_TRUE(page);
        QWidget* focus = target(window);
        focus->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(focus, key);
            Settle();
            ASSERT_TRUE(alive);
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(window.CurrentPage(), page.data());
            EXPECT_EQ(window.SelectedPage(), "Misc");
        }
        QTest::keyClick(focus, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(alive) << "Escape closed it";
        delete alive.data();
    }
    EXPECT_TRUE(prompts.messages.empty()) << "the wizard was not asked for";
}

TEST_F(SettingsWndTest, TheWizardButtonRunsTheWizardFromTheUserNamePageOrNotAtAll) {
    std::vector<int> wizardSteps;
    bool finish = false;
    mainwnd::SetModalRunner([&](QDialog& dialog) {
        auto* wizard = qobject_cast<CSetupWizardDlg*>(&dialog);
        if (!wizard) return int(QDialog::Rejected);
        wizardSteps.push_back(wizard->Step());
        // Back from the first page shown leads to the welcome page.
        wizard->OnBack();
        EXPECT_EQ(wizard->Step(), 0);
        if (!finish) return int(QDialog::Rejected);
        wizard->SetStep(1110);
        wizard->Finish();
        return wizard->result();
    });
    QPointer<CSettingsWnd> window = &Open();

    // Cancel: nothing runs.
    prompts.answers = {ui::PromptAnswer::Cancel};
    window->WizardButton()->click();
    Settle();
    EXPECT_TRUE(wizardSteps.empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], "Clear all current settings before running setup wizard?");
    EXPECT_EQ(prompts.buttons[0], ui::PromptButtons::YesNoCancel);
    EXPECT_EQ(prompts.icons[0], ui::PromptIcon::Question);

    // No, then the wizard cancelled: the window stays.
    prompts.answers = {ui::PromptAnswer::No};
    window->WizardButton()->click();
    Settle();
    EXPECT_EQ(wizardSteps, std::vector<int>{1});
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());

    // No, then the wizard finished: the window closes and the launch entries are taken up.
    finish = true;
    prompts.answers = {ui::PromptAnswer::No};
    window->WizardButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return !window; }));
    EXPECT_EQ(wizardSteps, (std::vector<int>{1, 1}));
    EXPECT_EQ(LaunchList().ToolCount(), 3u);
    ASSERT_NE(LaunchList().Tool(1), nullptr);
    EXPECT_EQ(LaunchList().Tool(1)->title, "Enqueue");
    LaunchList().SetTexts({});
}

// The frame of a program that was never started: it only ends and records the restart.
class NoFrameUi : public IFrameUi {
  public:
    void MakeFonts() override {}
    void DeleteFonts() override {}
    bool RunLicenceDialog() override { return false; }
    std::optional<bool> RunSetupWizard() override { return std::nullopt; }
    FolderChoice RunFolderMissingDialog(const std::string&) override { return {}; }
    IMainWindow* CreateMainWindow() override { return nullptr; }
    void CopyTextToClipboard(std::string_view) override {}
    void Quit() override {}
};

TEST_F(SettingsWndTest, YesEndsTheProgramToStartItAgainWithoutSettings) {
    bool wizardRan = false;
    mainwnd::SetModalRunner([&](QDialog&) {
        wizardRan = true;
        return int(QDialog::Rejected);
    });
    CTulgoApp app;
    NoFrameUi ui;
    CAppFrame frame(app, loop, ui);
    CSettingsWnd& window = Open();
    prompts.answers = {ui::PromptAnswer::Yes};
    window.WizardButton()->click();
    // Queued: the click's handler returns before the program starts to end.
    EXPECT_TRUE(app.RestartArgs().empty());
    EXPECT_FALSE(g_appClosing);
    EXPECT_TRUE(WaitUntil([&] { return !app.RestartArgs().empty(); }));
    EXPECT_EQ(app.RestartArgs(), std::vector<std::string>{"-cs"});
    EXPECT_TRUE(g_appClosing);
    EXPECT_FALSE(wizardRan);
}

TEST(ColorRow, TheRowIsLaidOutAroundItsSwatch) {
    // A 60-pixel swatch on a row from x 0 to x 200: the label from 5 to 131, the frame from 131
    // to 192, the colour from 132 to 191.
    const ColorRowLayout layout = LayOutColorRow(60, QRect(0, 0, 200, 20));
    EXPECT_EQ(layout.text.left(), 5);
    EXPECT_EQ(layout.text.left() + layout.text.width(), 131);
    EXPECT_EQ(layout.swatchFrame.left(), 131);
    EXPECT_EQ(layout.swatchFrame.left() + layout.swatchFrame.width(), 192);
    EXPECT_EQ(layout.swatchFrame.top(), 4);
    EXPECT_EQ(layout.swatchFrame.top() + layout.swatchFrame.height(), 16);

    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        PaintColorRow(painter, 60, "Label", 0x00336699, QRect(0, 0, 200, 20));
    }
    const QColor colour = ui::ToQColor(0x00336699);
    EXPECT_EQ(image.pixelColor(131, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(191, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(132, 10), colour);
    EXPECT_EQ(image.pixelColor(190, 10), colour);
    EXPECT_EQ(image.pixelColor(150, 4), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(150, 5), colour);
    // Right of the frame and above it the row's face shows, not the swatch.
    EXPECT_NE(image.pixelColor(195, 10), colour);
    EXPECT_NE(image.pixelColor(195, 10), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(150, 2), colour);
}

TEST_F(SettingsWndTest, PickColorStoresAConfirmedColourOnly) {
    QWidget page;
    colors.SetColor("SearchWnd_Background", 0x000000FF, true);
    struct Case {
        std::optional<uint32_t> chosen;
        bool closing;
        uint32_t stored;
    };
    const Case cases[] = {
        {0x00ABCDEF, false, 0x00ABCDEF},
        {std::nullopt, false, 0x00ABCDEF},
        {0x00111111, true, 0x00ABCDEF},
    };
    for (const Case& c : cases) {
        prompts.colors = {c.chosen};
        g_appClosing = c.closing;
        PickColor("SearchWnd_Background", &page);
        g_appClosing = false;
        EXPECT_EQ(colors.GetColor("SearchWnd_Background", 0), c.stored);
    }
    // The chooser starts on the key's colour; the choice is in colors.dat.
    EXPECT_EQ(prompts.colorStarts.front(), 0x000000FFu);
    CColorMaster saved;
    ASSERT_TRUE(saved.Parse(testsupport::TempDir::ReadFile(CColorMaster::StorePath())));
    EXPECT_EQ(saved.GetColor("SearchWnd_Background", 0), 0x00ABCDEFu);
}

}  // namespace
