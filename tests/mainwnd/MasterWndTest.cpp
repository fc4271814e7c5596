// The main window offscreen: the button bar opens its windows through the panel manager, the
// close and exit logic with and without a tray, the title of the once-a-second job, the tray
// menu, the hotlist column and the end of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

#include "MainFakes.h"
#include "MainWndFixture.h"
#include "WindowKinds.h"
#include "core/Globals.h"
#include "core/ItemPtr.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/BannerStrip.h"
#include "mainwnd/windows/CloseActionDlg.h"
#include "mainwnd/windows/ExitPromptDlg.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/MasterDelivery.h"
#include "platform/Clock.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "transfers/TransferUserActions.h"
#include "ui/WindowHostRegistry.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/WindowPlacement.h"
#include "ui/windows/WindowUtil.h"

using maintest::Log;
using Action = CMasterWnd::BarAction;

namespace {

class MasterWndTest : public maintest::MainWndFixture {
  protected:
    void Click(Action action, int nth = 0) {
        for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
            if (b.action != action || nth-- > 0) continue;
            QTest::mouseClick(main.data(), Qt::LeftButton, {}, b.rect.center());
            return;
        }
        ADD_FAILURE() << "no such button";
    }

    size_t CountOf(std::string_view identity) const {
        size_t n = 0;
        for (CDockWnd* p : main->DockedPanels()) n += p->PanelName() == identity;
        for (CFloatWnd* w : main->FloatWnds()) n += w->WindowName() == identity;
        return n;
    }

    // A notice: its title, its flags and one button "OK" that is the default.
    static void ExpectOneButtonBox(CMessageBoxWnd* box, const char* title, uint32_t flags) {
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().toStdString(), title);
        EXPECT_EQ(box->Flags(), flags);
        ASSERT_NE(box->Button(1), nullptr);
        EXPECT_EQ(box->Button(1)->text().toStdString(), "OK");
        EXPECT_TRUE(box->Button(1)->isDefault());
        EXPECT_EQ(box->Button(2), nullptr);
    }
    CMessageBoxWnd* Box(uint32_t id) const {
        for (CFloatWnd* w : main->FloatWnds()) {
            if (auto* box = dynamic_cast<CMessageBoxWnd*>(w); box && box->BoxId() == id) return box;
        }
        return nullptr;
    }

    // Whether the window went the normal exit way.
    bool Destroyed() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return main.isNull();
    }
};

TEST_F(MasterWndTest, StartUpOpensTheNetworksPanelAndConnects) {
    Open(false);
    EXPECT_EQ(CountOf("ServersWnd"), 1u);
    EXPECT_TRUE(main->IsStarted());
    EXPECT_LT(maintest::IndexOf(log, "reload retry list"), maintest::IndexOf(log, "peer start"));
    EXPECT_EQ(services().masterDelivery, &main->Router());
    EXPECT_EQ(services().mainWindowHost, main->WindowHost());
    // Without a tray the user is told once, in the program's own box.
    ExpectOneButtonBox(Box(CMasterWnd::kTrayFailureBox), "Tulgo", 0);
    EXPECT_FALSE(main->HasTrayIcon());

    // "ZOLP_AutoConnect" off, or a "-m" start: no connection now.
    delete main.data();
    g_appClosing = false;
    log.clear();
    settings.SetInt("ZOLP_AutoConnect", 0);
    Open(true);
    EXPECT_EQ(maintest::IndexOf(log, "peer start"), log.size());
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MasterWndTest, EveryButtonOpensItsKindOnceThroughThePanelManager) {
    Open(true);
    struct Case {
        Action action;
        const char* identity;
    };
    const Case cases[] = {
        {Action::Networks, "ServersWnd"},    {Action::Library, "SharedFilesWnd"},
        {Action::Search, "SearchWnd"},       {Action::Transfers, "TransferWnd"},
        {Action::Bandwidth, "BandwidthWnd"}, {Action::Ignored, "IgnoreWnd"},
        {Action::Settings, "Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        Click(c.action);
        Click(c.action);
        EXPECT_EQ(CountOf(c.identity), 1u);
    }
    // The docked panel used last is the one shown, and its button is pressed.
    Click(Action::Transfers);
    CDockWnd* transfers = main->FindPanel("TransferWnd");
    ASSERT_NE(transfers, nullptr);
    EXPECT_TRUE(transfers->isVisible());
    EXPECT_FALSE(main->FindPanel("ServersWnd")->isVisible());
    for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
        if (b.action == Action::Transfers) {
            EXPECT_TRUE(b.pressed);
        }
        if (b.action == Action::Networks) {
            EXPECT_FALSE(b.pressed);
        }
    }

    // The hotlist button opens the hotlist beside the panels and closes it again.
    Click(Action::Hotlist);
    ASSERT_EQ(CountOf("HotlistWnd"), 1u);
    EXPECT_TRUE(main->FindPanel("HotlistWnd")->isVisible());
    EXPECT_TRUE(transfers->isVisible());
    Click(Action::Hotlist);
    EXPECT_EQ(CountOf("HotlistWnd"), 0u);
}

TEST_F(MasterWndTest, ChatAsksOnceAndThenOpensThePeerNetworksChannelList) {
    Open(true);
    Click(Action::Chat);
    CMessageBoxWnd* warning = Box(CPanelManager::kChatWarningBox);
    ASSERT_NE(warning, nullptr);
    warning->Button(2)->click();  // Cancel
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CountOf("ChannelListWnd"), 0u);

    Click(Action::Chat);
    warning = Box(CPanelManager::kChatWarningBox);
    ASSERT_NE(warning, nullptr);
    warning->Button(1)->click();  // Continue
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(CountOf("ChannelListWnd"), 1u);
    auto* list = dynamic_cast<maintest::TestChannelList*>(main->FindPanel("ChannelListWnd"));
    EXPECT_EQ(list->NetworkName(), "Tulgo Peer Network");

    Click(Action::Chat);  // no second warning, the open list comes up
    EXPECT_EQ(Box(CPanelManager::kChatWarningBox), nullptr);
    EXPECT_EQ(CountOf("ChannelListWnd"), 1u);

    // The list's own network from the drop-down of the sub-row fetches the list again.
    fakes.openNap->connected = {"[Net] server:8888"};
    mainwnd::SetPopupMenuRunner([](const CMenuModel& menu, QPoint) {
        EXPECT_EQ(menu.Count(), 2u);
        return menu.IdAt(0);
    });
    Click(Action::ListChannels);
    EXPECT_EQ(list->refreshes, 1);
}

TEST_F(MasterWndTest, WindowsOfAUserAreFoundAgainBySameUser) {
    Open(true);
    main->ShowWhoisWnd("ann_12345", "Tulgo 0100007f1f04", 3);
    // Another primary and another user-id suffix name the same peer-network user.
    main->ShowWhoisWnd("ann_54321", "Tulgo 0200007f1f05", 3);
    ASSERT_EQ(CountOf("WhoisWnd"), 1u);
    auto* whois = dynamic_cast<maintest::TestWhois*>(main->FloatWnds().back());
    ASSERT_NE(whois, nullptr);
    // Asked once listed, and again when brought up.
    EXPECT_EQ(whois->refreshes, 2);
    main->ShowWhoisWnd("bob_12345", "Tulgo 0100007f1f04", 3);
    main->ShowWhoisWnd("ann", "[Net]", 3);
    EXPECT_EQ(CountOf("WhoisWnd"), 3u);

    // A kind without a maker opens nothing (and says so).
    main->ShowBrowseWnd("ann", "[Net]", 0);
    EXPECT_EQ(CountOf("BrowseWnd"), 0u);
}

TEST_F(MasterWndTest, SearchActivatesTheSearchUsedLastOrOpensAnEmptyOne) {
    Open(true);
    Click(Action::Search);
    main->NewSearchWndForName("song");
    main->NewSearchWndForHash(ContentHash{}, "zero hash", 5);  // nothing without a hash
    ASSERT_EQ(CountOf("SearchWnd"), 2u);
    std::vector<CDockWnd*> searches;
    for (CDockWnd* p : main->DockedPanels()) {
        if (p->PanelName() == "SearchWnd") searches.push_back(p);
    }
    EXPECT_EQ(dynamic_cast<maintest::TestSearch*>(searches[1])->query, "song");

    // The sub-row lists both searches; clicking the first brings it up.
    Click(Action::SubPanel, 0);
    EXPECT_TRUE(searches[0]->isVisible());
    EXPECT_FALSE(searches[1]->isVisible());
    Click(Action::Networks);
    Click(Action::Search);
    EXPECT_TRUE(searches[0]->isVisible()) << "the search used last";
    EXPECT_EQ(CountOf("SearchWnd"), 2u);
}

// Windows opened within one millisecond: the one opened later is on top, so the bar shows its
// sub-row and Search brings up the search used last.
TEST_F(MasterWndTest, OfWindowsStampedInOneMillisecondTheLaterIsOnTop) {
    platform::ManualClock clock;
    Open(true);
    Click(Action::Search);
    main->NewSearchWndForName("song");
    Click(Action::Chat);
    ASSERT_NE(Box(CPanelManager::kChatWarningBox), nullptr);
    Box(CPanelManager::kChatWarningBox)->Button(1)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(CountOf("ChannelListWnd"), 1u);
    std::set<std::string> captions;
    for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) captions.insert(b.text);
    EXPECT_TRUE(captions.count("List Channels"));
    EXPECT_FALSE(captions.count("Open New Search"));

    Click(Action::Search);
    CDockWnd* last = nullptr;
    for (CDockWnd* p : main->DockedPanels())
        if (p->PanelName() == "SearchWnd") last = p;
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible()) << "the search opened last";
}

// The transfer rows reach the user's windows through the actions the window registers while it
// lives.
TEST_F(MasterWndTest, TransferRowsOpenTheWindowsOfTheirUserAndFile) {
    Open(true);
    ITransferUserActions* actions = services().transferUserActions;
    ASSERT_NE(actions, nullptr);
    actions->ShowWhoisWnd("ann_12345", "Tulgo 0100007f1f04");
    actions->ShowWhoisWnd("ann_54321", "Tulgo 0200007f1f05");  // the same peer-network user
    EXPECT_EQ(CountOf("WhoisWnd"), 1u);
    actions->NewSearchWndForName("song");
    ContentHash hash{};
    hash.SetWord(0, 7);
    actions->NewSearchWndForHash(hash, "song.mp3", 5'000'000'000);
    actions->NewSearchWndForHash(ContentHash{}, "no hash", 5);
    EXPECT_EQ(CountOf("SearchWnd"), 2u);

    main->DestroyWindow();
    EXPECT_EQ(services().transferUserActions, nullptr);
    EXPECT_TRUE(Destroyed());
}

TEST_F(MasterWndTest, CloseBoxHidesOrExitsByTheStoredActionWithTheTrayAndWithout) {
    struct Case {
        bool tray;
        int32_t stored;
        bool ask;         // the close prompt comes up
        bool chooseExit;  // its answer
        bool dontAsk;
        bool exits;
        int32_t storedAfter;
    };
    const Case cases[] = {
        {true, 0, true, false, true, false, 100},     {true, 0, true, true, false, true, 1},
        {true, 1, true, false, false, false, 0},      {true, 100, false, false, false, false, 100},
        {true, 101, false, false, false, true, 101},  {false, 0, false, false, false, true, 0},
        {false, 100, false, false, false, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tray) + " " + std::to_string(c.stored));
        g_appClosing = false;
        settings.SetInt("CloseAction", c.stored);
        bool asked = false;
        mainwnd::SetModalRunner([&](QDialog& dialog) {
            auto* prompt = qobject_cast<CCloseActionDlg*>(&dialog);
            EXPECT_NE(prompt, nullptr);
            asked = true;
            EXPECT_EQ(prompt->ExitButton()->isChecked(), c.stored != 0);
            EXPECT_TRUE(prompt->DontAskBox()->isChecked());
            (c.chooseExit ? prompt->ExitButton() : prompt->HideButton())->setChecked(true);
            prompt->DontAskBox()->setChecked(c.dontAsk);
            prompt->OkButton()->click();
            return dialog.result();
        });
        Open(c.tray);
        main->close();
        EXPECT_EQ(asked, c.ask);
        EXPECT_EQ(settings.GetInt("CloseAction", -1), c.storedAfter);
        if (c.exits) {
            EXPECT_TRUE(Destroyed());
            EXPECT_TRUE(g_appClosing);
        } else {
            EXPECT_FALSE(Destroyed());
            EXPECT_FALSE(main->isVisible()) << "hidden in the tray";
            delete main.data();
        }
    }
}

// How a user backs out of a prompt: Escape, or the prompt's own close box.
enum class CancelWay { Escape, CloseBox };

// Runs every dialog for real and backs out of it as soon as it is up.
void CancelEveryPrompt(CancelWay way, int& asked) {
    mainwnd::SetModalRunner([way, &asked](QDialog& dialog) {
        ++asked;
        QTimer::singleShot(0, &dialog, [&dialog, way] {
            if (way == CancelWay::Escape) {
                QWidget* focus = dialog.focusWidget();
                QTest::keyClick(focus ? focus : &dialog, Qt::Key_Escape);
            } else {
                dialog.close();
            }
        });
        return dialog.exec();
    });
}

TEST_F(MasterWndTest, BackingOutOfAPromptAbortsTheCloseAndTheExit) {
    struct Case {
        bool closeBox;  // the main window's close box, else its exit command
        int32_t stored;
        CancelWay way;
    };
    // The close prompt (stored 0 and 1), and the exit prompt reached by the exit command and by
    // a close box that exits without asking.
    const Case cases[] = {
        {true, 0, CancelWay::Escape},    {true, 0, CancelWay::CloseBox},
        {true, 1, CancelWay::Escape},    {true, 1, CancelWay::CloseBox},
        {false, 100, CancelWay::Escape}, {false, 100, CancelWay::CloseBox},
        {true, 101, CancelWay::Escape},  {true, 101, CancelWay::CloseBox},
    };
    fakes.transfers.counts = {1, 500, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.closeBox) + " " + std::to_string(c.stored) + " " +
                     std::to_string(static_cast<int>(c.way)));
        g_appClosing = false;
        log.clear();
        fakes.transfers.finishAction = FinishAction::None;
        settings.SetInt("CloseAction", c.stored);
        int asked = 0;
        CancelEveryPrompt(c.way, asked);
        Open(true);
        if (c.closeBox) {
            main->close();
        } else {
            main->OnCommand(CMasterWnd::kCmdExit);
        }
        EXPECT_EQ(asked, 1) << "one prompt came up";
        EXPECT_FALSE(Destroyed());
        EXPECT_FALSE(g_appClosing);
        EXPECT_TRUE(main->isVisible()) << "neither hidden in the tray nor gone";
        EXPECT_EQ(settings.GetInt("CloseAction", -1), c.stored) << "nothing was answered";
        EXPECT_EQ(fakes.transfers.finishAction, FinishAction::None);
        EXPECT_EQ(maintest::IndexOf(log, "peer disconnect"), log.size());
        delete main.data();
    }
}

TEST_F(MasterWndTest, ExitWhileTransfersRunAsksWhatToDo) {
    struct Case {
        int choice;  // 0 cancel
        bool destroyed;
        FinishAction finish;
    };
    const Case cases[] = {{1, false, FinishAction::Exit},
                          {2, false, FinishAction::PowerOff},
                          {3, true, FinishAction::None},
                          {0, false, FinishAction::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        g_appClosing = false;
        log.clear();
        fakes.transfers.finishAction = FinishAction::None;
        fakes.transfers.counts = {1, 500, 0, 0};
        mainwnd::SetModalRunner([&](QDialog& dialog) {
            auto* prompt = qobject_cast<CExitPromptDlg*>(&dialog);
            EXPECT_NE(prompt, nullptr);
            EXPECT_TRUE(prompt->ExitAfterButton()->isChecked());
            QRadioButton* buttons[] = {prompt->ExitAfterButton(), prompt->PowerOffAfterButton(),
                                       prompt->ExitNowButton()};
            if (c.choice == 0) {
                prompt->CancelButton()->click();
            } else {
                buttons[c.choice - 1]->setChecked(true);
                prompt->OkButton()->click();
            }
            return dialog.result();
        });
        Open(true);
        main->OnCommand(CMasterWnd::kCmdExit);
        EXPECT_EQ(Destroyed(), c.destroyed);
        EXPECT_EQ(fakes.transfers.finishAction, c.finish);
        EXPECT_EQ(maintest::IndexOf(log, "peer disconnect") < log.size(),
                  c.finish != FinishAction::None);
        if (!c.destroyed) {
            EXPECT_EQ(main->isVisible(), c.choice == 0);
            delete main.data();
        }
    }
    // No transfer running: the window goes at once.
    g_appClosing = false;
    fakes.transfers.counts = {};
    mainwnd::SetModalRunner([](QDialog&) {
        ADD_FAILURE() << "no question without transfers";
        return 0;
    });
    Open(false);
    main->OnCommand(CMasterWnd::kCmdExit);
    EXPECT_TRUE(Destroyed());
}

TEST_F(MasterWndTest, TheFinishCommandsOfTheTransfersEndTheProgram) {
    Open(true);
    main->Router().PostFinishCommand(FinishAction::Exit);
    EXPECT_FALSE(Destroyed()) << "after the caller returned";
    QApplication::processEvents();
    EXPECT_TRUE(Destroyed());
}

TEST_F(MasterWndTest, TheSecondTickShowsTransfersInTheTitleAndTheTip) {
    Open(true);
    fakes.transfers.counts = {3, 12345, 0, 0};
    main->SecondTick().OnSecondTick();
    EXPECT_EQ(main->windowTitle(), "Tulgo v2.8 beta 3  -  3 DL @ 12,345 B/s     [peer]  [opennap]");
    EXPECT_EQ(main->Tray()->toolTip(), "  3 DL @ 12,345 B/s   ");
}

// The bar's own buttons by what they do (the floating windows' left out), where they lie.
std::map<std::pair<Action, int>, QRect> OwnButtons(const CMasterWnd::BarLayout& bar) {
    std::map<std::pair<Action, int>, QRect> rects;
    std::map<Action, int> seen;
    for (const CMasterWnd::BarButton& b : bar.buttons) {
        if (b.action != Action::FloatWindow) rects[{b.action, seen[b.action]++}] = b.rect;
    }
    return rects;
}

// The floating windows' buttons take the top row's room left of "Ignored", narrowing as more
// open; the banner keeps what they leave. Nothing else moves: not the bar's own buttons, not the
// docked panel.
TEST_F(MasterWndTest, FloatingWindowsGetTheTopRowAndNothingBelowItMoves) {
    g_dialogBaseUnits = {6, 13};  // the font the bar's pixel positions were chosen for
    Open(true);
    struct Case {
        const char* what;
        bool searchRow;
        int panelTop;
    };
    const Case cases[] = {
        {"the main row alone", false, 50},
        {"with the searches' row", true, 74},
    };
    // Widths of the cells as windows open: whole while two fit, then shared.
    const std::map<size_t, int> widths = {{1, 168}, {2, 168}, {3, 159}, {9, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.searchRow) main->NewSearchWnd(nullptr);
        main->LayoutPanels();
        const CMasterWnd::BarLayout before = main->ComputeBar();
        const QRect panel = main->PanelRect();
        EXPECT_EQ(before.panelTop, c.panelTop);
        EXPECT_EQ(panel.top(), c.panelTop);
        EXPECT_EQ(main->Banner()->geometry(), CMasterWnd::BannerRect());
        for (uint32_t id = 1; id <= 20; ++id) {
            SCOPED_TRACE(id);
            main->ShowMessageBox(nullptr, 1000 + id, 0, "box", "text", 100, 1, 1, 1, "OK", nullptr,
                                 nullptr);
            main->LayoutPanels();
            const CMasterWnd::BarLayout bar = main->ComputeBar();
            EXPECT_EQ(OwnButtons(bar), OwnButtons(before)) << "no button of the bar moves";
            EXPECT_EQ(bar.panelTop, c.panelTop);
            EXPECT_EQ(main->PanelRect(), panel) << "the docked panel stays where it is";
            std::vector<QRect> cells;
            for (const CMasterWnd::BarButton& b : bar.buttons)
                if (b.action == Action::FloatWindow) cells.push_back(b.rect);
            // Down to an icon's width all have a button: 17 fit in the row.
            ASSERT_EQ(cells.size(), std::min<size_t>(id, 17));
            for (size_t i = 0; i < cells.size(); ++i) {
                EXPECT_EQ(cells[i].top(), 2);
                EXPECT_EQ(cells[i].height(), 21);
                EXPECT_EQ(cells[i].width(), cells[0].width());
                EXPECT_EQ(cells[i].left(), i == 0 ? 2 : cells[i - 1].right() + 5);
            }
            if (widths.contains(id)) {
                EXPECT_EQ(cells[0].width(), widths.at(id));
            }
            EXPECT_GE(cells[0].width(), 24);
            EXPECT_LT(cells.back().right(), 488) << "left of Ignored";
            // The banner keeps the rest of the row.
            const QRect banner = main->Banner()->geometry();
            EXPECT_EQ(banner, CMasterWnd::BannerRect(bar));
            EXPECT_GT(banner.left(), cells.back().right());
            if (banner.width() > 0) {
                EXPECT_EQ(banner.right(), CMasterWnd::BannerRect().right());
            }
        }
        // Asking again for an open box brings it up instead.
        EXPECT_EQ(main->ShowMessageBox(nullptr, 1001, 0, "box", "text", 100, 1, 1, 1, "OK", nullptr,
                                       nullptr),
                  1);
        ASSERT_EQ(CountOf("msg"), 20u);

        // A wider font widens the cells and the buttons alike.
        g_dialogBaseUnits = {9, 18};
        for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
            if (b.action == Action::FloatWindow) {
                EXPECT_LT(b.rect.right(), 738) << "left of Ignored";
            }
            if (b.action == Action::Ignored) {
                EXPECT_EQ(b.rect, QRect(738, 2, 91, 21));
            }
        }
        g_dialogBaseUnits = {6, 13};
        for (CFloatWnd* w : main->FloatWnds()) delete w;
        main->LayoutPanels();
        EXPECT_EQ(main->Banner()->geometry(), CMasterWnd::BannerRect()) << "all closed";
    }
    g_dialogBaseUnits = {};
}

TEST_F(MasterWndTest, AtItsMinimumSizeTheWindowShowsTheWholeBar) {
    // The bar is laid out in the program font's units: the minimum follows them.
    for (const FontBaseUnits units : {FontBaseUnits{5, 11}, FontBaseUnits{6, 13}}) {
        SCOPED_TRACE(units.x);
        g_dialogBaseUnits = units;
        Open(true);
        // Every kind of row: the searches' row and a floating window's.
        main->NewSearchWnd(nullptr);
        main->ShowMessageBox(nullptr, 1001, 0, "box", "text", 100, 1, 1, 1, "OK", nullptr, nullptr);
        for (const QSize asked : {QSize(1, 1), QSize(640, 480)}) {
            main->resize(asked);
            QApplication::processEvents();
            main->LayoutPanels();
            EXPECT_GE(main->width(), std::min(asked.width(), main->minimumWidth()));
            const CMasterWnd::BarLayout bar = main->ComputeBar();
            for (const CMasterWnd::BarButton& b : bar.buttons) {
                EXPECT_TRUE(main->rect().contains(b.rect))
                    << b.text << " at " << b.rect.x() << "," << b.rect.y() << " " << b.rect.width()
                    << "x" << b.rect.height() << " in a window of " << main->width() << "x"
                    << main->height();
            }
            EXPECT_GE(main->PanelRect().height(), CDockWnd::kStripHeight)
                << "a docked panel's status strip shows below the bar";
        }
        // No wider than the bar needs.
        EXPECT_EQ(main->minimumSize(), CMasterWnd::MinimumClientSize(main->ComputeBar()));
        EXPECT_EQ(main->minimumWidth(), 684 * units.x / 6 + 2 * units.x / 6);
        delete main.data();
        g_appClosing = false;
    }

    // A font too large for the screen: the window still fits on it.
    g_dialogBaseUnits = {12, 26};
    Open(true);
    const QSize screen = main->screen()->availableGeometry().size();
    EXPECT_LE(main->frameGeometry().width(), screen.width());
    EXPECT_LT(main->minimumWidth(), CMasterWnd::MinimumClientSize(main->ComputeBar()).width());
    g_dialogBaseUnits = {};
}

// Every caption of the bar as it stands, checked against the room DrawTabButton gives it; the
// panels' own titles in the sub-row are the user's (search words, network names) and may end
// in an ellipsis.
void ExpectWholeCaptions(const CMasterWnd::BarLayout& bar, std::set<std::string>& seen) {
    for (const CMasterWnd::BarButton& b : bar.buttons) {
        if (b.action == Action::SubPanel) continue;
        const QFont font = b.listFont ? ui::ProgramDynFont() : ui::ProgramNormalFont();
        const int room = ui::TabButtonTextRect(b.rect, false).width();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(ui::ToQString(b.text)), room)
            << b.text << " at " << font.pointSize() << " points";
        EXPECT_EQ(ui::FitTabCaption(font, b.text, room).toStdString(), b.text);
        seen.insert(b.text);
    }
}

TEST_F(MasterWndTest, EveryBuiltInCaptionOfTheBarReadsWholeInTheProgramFont) {
    CFrameUi frameUi;
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // 0: the fonts the client makes at start-up from the built-in texts; else that many points.
    for (int points : {0, 10, 12, 16}) {
        SCOPED_TRACE(points);
        QFont chosen = general;
        if (points == 0) {
            frameUi.MakeFonts();
        } else {
            chosen.setPointSize(points);
            NormalFont = &chosen;
            DynFont = &chosen;
            g_dialogBaseUnits = ui::MeasureBaseUnits(chosen);
        }
        std::set<std::string> seen;
        Open(true);
        Click(Action::Chat);  // the warning box gets a button of its own
        ASSERT_NE(Box(CPanelManager::kChatWarningBox), nullptr);
        ExpectWholeCaptions(main->ComputeBar(), seen);
        Click(Action::Search);
        ExpectWholeCaptions(main->ComputeBar(), seen);
        Click(Action::Chat);
        ASSERT_NE(Box(CPanelManager::kChatWarningBox), nullptr);
        Box(CPanelManager::kChatWarningBox)->Button(1)->click();  // Continue: the channels row
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExpectWholeCaptions(main->ComputeBar(), seen);
        for (const char* caption : {"Networks", "Library", "Chat", "Search", "Hotlist", "Transfers",
                                    "Bandwidth", "Ignored", "Settings", "Help", "List Channels",
                                    "Open New Search", "Tulgo Decentralized Chat"}) {
            EXPECT_TRUE(seen.count(caption)) << caption;
        }
        delete main.data();
        g_appClosing = false;
        frameUi.DeleteFonts();
        NormalFont = nullptr;
        DynFont = nullptr;
        g_dialogBaseUnits = {};
    }

    // A translation too long for any room ends in an ellipsis instead of a cut letter.
    const std::string file = dir.Path() + "/language.txt";
    testsupport::TempDir::WriteFile(file, "01608Einstellungen und Voreinstellungen\n");
    ASSERT_TRUE(language.LoadFile(file));
    Open(true);
    for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
        if (b.action != Action::Settings) continue;
        const QFont font = ui::ProgramNormalFont();
        const int room = ui::TabButtonTextRect(b.rect, false).width();
        const QString shown = ui::FitTabCaption(font, b.text, room);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(ui::ToQString(b.text).startsWith(shown.chopped(1)));
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), room);
    }
}

TEST_F(MasterWndTest, TheTrayMenuOffersTheUnreadMessageFirst) {
    Open(true);
    main->RefreshTrayMenu();
    QList<QAction*> actions = main->TrayMenu()->actions();
    EXPECT_EQ(main->TrayMenu()->defaultAction()->data().toInt(), CMasterWnd::kCmdHide);
    EXPECT_NE(actions.front()->data().toInt(), CMasterWnd::kCmdReceiveMessage);

    fakes.userLists.unread = true;
    fakes.transfers.finishAction = FinishAction::Exit;
    main->RefreshTrayMenu();
    main->RefreshTrayMenu();
    actions = main->TrayMenu()->actions();
    EXPECT_EQ(actions.front()->data().toInt(), CMasterWnd::kCmdReceiveMessage);
    EXPECT_EQ(main->TrayMenu()->defaultAction(), actions.front());
    EXPECT_EQ(std::count_if(
                  actions.begin(), actions.end(),
                  [](QAction* a) { return a->data().toInt() == CMasterWnd::kCmdReceiveMessage; }),
              1);
    for (QAction* a : actions) {
        if (a->data().toInt() == CMasterWnd::kCmdExitWhenDone) {
            EXPECT_TRUE(a->isChecked());
        }
        if (a->data().toInt() == CMasterWnd::kCmdShutdownWhenDone) {
            EXPECT_FALSE(a->isChecked());
        }
    }
    // Choosing an entry twice switches the finish action off again.
    main->OnCommand(CMasterWnd::kCmdExitWhenDone);
    EXPECT_EQ(fakes.transfers.finishAction, FinishAction::None);
    main->OnCommand(CMasterWnd::kCmdShutdownWhenDone);
    EXPECT_EQ(fakes.transfers.finishAction, FinishAction::PowerOff);

    // Hidden: "Show" becomes the default, and a double click shows the window again.
    fakes.userLists.unread = false;
    main->OnCommand(CMasterWnd::kCmdHide);
    EXPECT_FALSE(main->isVisible());
    main->RefreshTrayMenu();
    EXPECT_EQ(main->TrayMenu()->defaultAction()->data().toInt(), CMasterWnd::kCmdShow);
    main->OnTrayDoubleClick();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MasterWndTest, AClickOrADoubleClickOnTheTrayIconShowsAndRaisesTheWindow) {
    Open(true);
    ASSERT_NE(main->Tray(), nullptr);
    struct Case {
        const char* what;
        QSystemTrayIcon::ActivationReason reason;
        int before;  // the command that puts the window out of sight, 0 for none
    };
    const Case cases[] = {
        {"click, hidden", QSystemTrayIcon::Trigger, CMasterWnd::kCmdHide},
        {"double click, hidden", QSystemTrayIcon::DoubleClick, CMasterWnd::kCmdHide},
        {"click, minimised", QSystemTrayIcon::Trigger, -1},
        // A double click begins with a click: the window it showed stays.
        {"double click, shown", QSystemTrayIcon::DoubleClick, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main->showNormal();
        if (c.before > 0) main->OnCommand(c.before);
        if (c.before < 0) main->showMinimized();
        QApplication::processEvents();
        emit main->Tray()->activated(c.reason);
        QApplication::processEvents();
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(main->isMinimized());
    }
    // The other button opens the tray menu; a middle click changes nothing.
    main->OnCommand(CMasterWnd::kCmdHide);
    emit main->Tray()->activated(QSystemTrayIcon::Context);
    emit main->Tray()->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(main->TrayMenu()->isVisible());
    main->TrayMenu()->close();
}

TEST_F(MasterWndTest, TheHotlistColumnIsDraggedAndClamped) {
    settings.SetInt("MasterWnd_HLDivPos", 20);
    Open(true);
    main->resize(800, 600);
    main->ShowHotlistWnd();
    main->LayoutPanels();
    CDockWnd* hotlist = main->FindPanel("HotlistWnd");
    ASSERT_NE(hotlist, nullptr);
    EXPECT_EQ(hotlist->geometry().width(), 90) << "clamped at the layout pass";
    EXPECT_EQ(main->PanelRect().width(), 800 - 90 - 4);

    const QRect divider = main->DividerRect();
    QTest::mousePress(main.data(), Qt::LeftButton, {}, divider.center());
    QTest::mouseRelease(main.data(), Qt::LeftButton, {}, QPoint(500, divider.center().y()));
    EXPECT_EQ(main->HotlistWidth(), 800 - 500 - 3);
    EXPECT_EQ(settings.GetInt("MasterWnd_HLDivPos", 0), 297);
    EXPECT_EQ(hotlist->geometry().width(), 297);
    EXPECT_EQ(hotlist->geometry().x(), 800 - 297);
}

TEST_F(MasterWndTest, WindowsOpenedByNameForTheLibraryAndTheSettings) {
    Open(true);
    IWindowHost* host = main->WindowHost();
    EXPECT_EQ(QueryPtr<IWindowHost>(host).Get(), host);

    EXPECT_EQ(host->OpenNamedWindow("NoSuchWindow", ""), E_NOTIMPL);
    EXPECT_EQ(host->OpenNamedWindow("DeleteFiles", ""), E_FAIL)
        << "its window does not exist in this program";
    EXPECT_EQ(host->OpenNamedWindow("LibEmpty", ""), S_OK);
    EXPECT_EQ(host->OpenNamedWindow("LibEmpty", ""), S_OK);
    EXPECT_EQ(CountOf("LibEmpty"), 1u);
    EXPECT_EQ(host->OpenNamedWindow("LibraryAddFolder", "/home/u/Music"), S_OK);
    auto* folder = dynamic_cast<maintest::TestAddFolder*>(main->FloatWnds().back());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->kind, "add");
    EXPECT_EQ(host->OpenNamedWindow("LibraryAddFolder", ""), S_OK) << "the open one comes up";
    EXPECT_EQ(CountOf("LibraryAddFolder"), 1u);

    EXPECT_EQ(host->OpenNamedWindow("Settings", "Library"), S_OK);
    auto* settingsWnd = dynamic_cast<maintest::TestSettings*>(main->FloatWnds().back());
    ASSERT_NE(settingsWnd, nullptr);
    EXPECT_EQ(settingsWnd->page, "Library");
    EXPECT_EQ(host->OpenNamedWindow("Settings", "Privacy"), S_OK);
    EXPECT_EQ(settingsWnd->page, "Privacy");
    EXPECT_EQ(CountOf("Settings"), 1u);

    EXPECT_EQ(host->OpenNamedWindow("LibraryAddFolderPostNotify", ""), S_OK);
    ExpectOneButtonBox(Box(CPanelManager::kLibraryReminderBox), "Library Reminder", 0x8001);

    g_appClosing = true;
    EXPECT_EQ(host->OpenNamedWindow("LibEmpty", ""), E_FAIL);
    g_appClosing = false;
}

TEST_F(MasterWndTest, AWindowThisVersionLacksIsSaidInABoxOfItsKind) {
    WindowMakers().settingsWnd = nullptr;
    Open(true);
    const auto boxes = [&] {
        std::vector<std::string> texts;
        for (CFloatWnd* w : main->FloatWnds())
            if (auto* box = dynamic_cast<CMessageBoxWnd*>(w)) texts.push_back(box->Text());
        return texts;
    };
    const std::string settingsText =
        "The Settings window is not part of this version of Tulgo yet; a later version adds it.";
    // The bar's button, again, and a window asking for a page of it: one box, brought up again.
    Click(Action::Settings);
    Click(Action::Settings);
    EXPECT_EQ(main->WindowHost()->OpenNamedWindow("Settings", "Library"), E_FAIL);
    EXPECT_EQ(CountOf("Settings"), 0u);
    EXPECT_EQ(boxes(), std::vector<std::string>{settingsText});
    ExpectOneButtonBox(dynamic_cast<CMessageBoxWnd*>(main->FloatWnds().back()), "Tulgo", 0);

    // Another kind gets a box of its own.
    main->ShowBrowseWnd("ann", "[Net]", 0);
    EXPECT_EQ(CountOf("BrowseWnd"), 0u);
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{settingsText,
                                        "Browsing another user's files is not part of this version "
                                        "of Tulgo yet; a later version adds it."}));

    // A channel window that a network's answer would open says nothing: nobody asked just now.
    EXPECT_FALSE(main->OpenChannelWnd(std::nullopt, "[Net]", "#lobby"));
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(MasterWndTest, DestroyingTheWindowTellsTheNetworksAndSavesItsPlacement) {
    g_dialogBaseUnits = {6, 13};  // a window this size shows the whole bar
    Open(true);
    main->setGeometry(40, 50, 700, 480);
    main->DestroyWindow();
    EXPECT_TRUE(g_appClosing);
    EXPECT_EQ(services().masterDelivery, nullptr);
    EXPECT_EQ(services().mainWindowHost, nullptr);
    EXPECT_EQ(services().masterWnd, nullptr);
    EXPECT_LT(maintest::IndexOf(log, "peer shutdown"), log.size());
    EXPECT_EQ(settings.GetInt("MasterWnd_PosXA", 0), 40);
    EXPECT_EQ(settings.GetInt("MasterWnd_PosYB", 0), 530);
    EXPECT_EQ(settings.GetInt("MasterWnd_State", 0), ui::kShowNormal);
    EXPECT_EQ(settings.GetInt("MasterWnd_HLDivPos", 0), 150);
    EXPECT_TRUE(Destroyed());

    // The next window comes up where this one was.
    g_appClosing = false;
    Open(true);
    EXPECT_EQ(main->geometry(), QRect(40, 50, 700, 480));
    g_dialogBaseUnits = {};
}

}  // namespace

namespace {

TEST_F(MasterWndTest, ResetAllWindowsForgetsEveryPlacementAndDocksThePanels) {
    g_dialogBaseUnits = {6, 13};  // a window this size shows the whole bar
    settings.SetInt("MasterWnd_PosXA", 10);
    settings.SetInt("MasterWnd_PosYA", 10);
    settings.SetInt("MasterWnd_PosXB", 710);
    settings.SetInt("MasterWnd_PosYB", 300);
    settings.SetInt("MasterWnd_State", ui::kShowNormal);
    settings.SetInt("FWDIM_TransferWndISFLOATING", 1);
    settings.SetInt("FLTWNDDIM_IgnoreWndXA", 5);
    Open(true);
    EXPECT_EQ(main->geometry(), QRect(10, 10, 700, 290));
    main->ShowTransferWnd();
    EXPECT_FALSE(main->IsTransferWndDocked()) << "it opened floating, as it was";

    main->OnCommand(CMasterWnd::kCmdResetLayout);
    for (const char* key :
         {"MasterWnd_PosXA", "MasterWnd_PosYB", "MasterWnd_State", "FLTWNDDIM_IgnoreWndXA"}) {
        EXPECT_EQ(settings.GetInt(key, ui::kUnsetPosition), ui::kUnsetPosition) << key;
    }
    EXPECT_TRUE(main->IsTransferWndDocked());
    EXPECT_EQ(settings.GetInt("FWDIM_TransferWndISFLOATING", -1), 0);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(main->size(), CMasterWnd::DefaultGeometry(area, ui::DialogBaseUnits()).size());
    g_dialogBaseUnits = {};
}

}  // namespace

namespace {

// A first start gives the panels, laid out in dialog units, the room they need: 800 x 600 for
// the font that size was chosen for, proportionally more for a larger font, never more than the
// work area.
TEST(MasterWndGeometry, TheFirstStartSizeFollowsTheProgramFont) {
    const QRect wide(10, 20, 2000, 1200);
    EXPECT_EQ(CMasterWnd::DefaultGeometry(wide, {6, 13}), QRect(10, 20, 800, 600));
    EXPECT_EQ(CMasterWnd::DefaultGeometry(wide, {5, 11}), QRect(10, 20, 800, 600));
    EXPECT_EQ(CMasterWnd::DefaultGeometry(wide, {7, 16}), QRect(10, 20, 933, 738));
    EXPECT_EQ(CMasterWnd::DefaultGeometry({0, 0, 900, 700}, {9, 18}), QRect(0, 0, 900, 700));
    // The search panel's 468 dialog units fit across the window at any font.
    for (int x = 6; x <= 12; ++x)
        EXPECT_GE(CMasterWnd::DefaultGeometry(wide, {x, 2 * x + 1}).width(), 468 * x / 4) << x;
}

}  // namespace
