/*
 * Drives the platform event loop from Qt's loop through the bridge and checks that its timers,
 * posted jobs, descriptor watches and idle hook still run. The fixture owns one loop with one
 * bridge on it, and RunQtUntil spins Qt until a condition holds or time runs out. Several tests
 * open a dialog, menu or prompt that blocks in a nested Qt loop, and rely on a platform timer or
 * posted job to close it. The last test covers replacing the prompts through the services object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/EventLoop.h"
#include "support/ServicesFixture.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtLoopBridge.h"

namespace {

class QtLoopBridgeTest : public ::testing::Test {
  protected:
    // Runs Qt's loop until done() or a time limit.
    template <class Done>
    bool RunQtUntil(Done done, int limitMs = 5000) {
        // The condition is polled by a 1 ms Qt timer. It is evaluated once more after the loop
        // ends, so a timeout yields false unless the condition has come true by then.
        QEventLoop qtLoop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done()) qtLoop.quit();
        });
        check.start(1);
        QTimer::singleShot(limitMs, &qtLoop, &QEventLoop::quit);
        qtLoop.exec();
        return done();
    }

    // The bridge holds on to this loop, so the loop is declared first: it is built before the
    // bridge and destroyed after it.
    platform::EventLoop m_loop;
    ui::QtLoopBridge m_bridge{m_loop};
};

TEST_F(QtLoopBridgeTest, TimersPostsAndWatchesRunFromQtsLoop) {
    int timerRuns = 0;
    m_loop.SetOneShot(20, [&] { ++timerRuns; });
    std::atomic<bool> posted{false};
    // Post is called from another thread here, while the job itself runs later, once RunQtUntil
    // spins the loop. Joining first makes sure the job is queued by then.
    std::thread poster([&] { m_loop.Post([&] { posted = true; }); });
    poster.join();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char received = 0;
    const platform::EventLoop::WatchId watch = m_loop.Watch(
        fds[0], 0x001 /* EPOLLIN */, [&](uint32_t) { ASSERT_EQ(read(fds[0], &received, 1), 1); });
    ASSERT_EQ(write(fds[1], "x", 1), 1);

    EXPECT_TRUE(RunQtUntil([&] { return timerRuns == 1 && posted && received == 'x'; }));
    // The watch goes before its descriptor is closed, so the loop never polls a closed or reused
    // number.
    m_loop.Unwatch(watch);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(QtLoopBridgeTest, IdleHookRunsWhenQtIsAboutToWait) {
    int idle = 0;
    m_loop.SetIdleHook([&] { ++idle; });
    int ticks = 0;
    const auto timer = m_loop.SetTimer(5, [&] { ++ticks; });
    EXPECT_TRUE(RunQtUntil([&] { return ticks >= 3; }));
    EXPECT_GE(idle, 3) << "an idle period begins after each wake-up";
    m_loop.KillTimer(timer);
    // The hook captures a local by reference, and the loop outlives this function, so the hook is
    // removed before returning.
    m_loop.SetIdleHook({});
}

TEST_F(QtLoopBridgeTest, TimersKeepRunningInsideAModalDialogAndAMenu) {
    int ticks = 0;
    QDialog dialog;
    const auto timer = m_loop.SetTimer(5, [&] {
        // Comparing with == rejects the dialog once, on the fifth tick, even if more ticks follow
        // before the timer is killed.
        if (++ticks == 5) dialog.reject();
    });
    // Opens the dialog from within RunQtUntil's loop, so two Qt loops are nested while the
    // platform timer has to keep firing.
    QTimer::singleShot(0, [&] { dialog.exec(); });
    EXPECT_TRUE(RunQtUntil([&] { return ticks >= 5 && !dialog.isVisible(); }));
    m_loop.KillTimer(timer);

    int menuTicks = 0;
    QMenu menu;
    menu.addAction("Item");
    const auto menuTimer = m_loop.SetTimer(5, [&] {
        if (++menuTicks == 5) menu.close();
    });
    menu.exec(QPoint(10, 10));  // returns once the loop's timer closed it
    EXPECT_GE(menuTicks, 5);
    m_loop.KillTimer(menuTimer);
}

TEST_F(QtLoopBridgeTest, AModalDialogOpenedFromALoopCallbackKeepsTheLoopGoing) {
    int ticks = 0;
    bool returned = false;
    QDialog dialog;
    // The dialog blocks inside a job that the platform loop is still running, so the timer that
    // closes it can fire only if the loop can be entered again from there.
    m_loop.Post([&] {
        const auto timer = m_loop.SetTimer(5, [&] {
            if (++ticks == 5) dialog.reject();
        });
        dialog.exec();
        m_loop.KillTimer(timer);
        returned = true;
    });
    EXPECT_TRUE(RunQtUntil([&] { return returned; }));
    EXPECT_GE(ticks, 5);
}

TEST_F(QtLoopBridgeTest, AJobPostedJustBeforeAModalDialogRunsWhileItIsOpen) {
    // The job is posted from inside a pass, where the loop skips its own wake; nothing else
    // happens on the loop while the dialog is open.
    bool ranInDialog = false;
    bool returned = false;
    QDialog dialog;
    m_loop.Post([&] {
        m_loop.Post([&] {
            ranInDialog = dialog.isVisible();
            dialog.reject();
        });
        // A way out if the posted job never arrives: quitting the outer loop would not end
        // dialog.exec(). Then ranInDialog stays false and the test fails instead of hanging.
        QTimer::singleShot(3000, &dialog, &QDialog::reject);
        dialog.exec();
        returned = true;
    });
    EXPECT_TRUE(RunQtUntil([&] { return returned; }));
    EXPECT_TRUE(ranInDialog);
}

TEST_F(QtLoopBridgeTest, PromptsDoNotStopTheLoop) {
    // Starts as an answer that this yes/no box is not expected to give, so No must come from the
    // call.
    ui::PromptAnswer answer = ui::PromptAnswer::Ok;
    int ticks = 0;
    const auto timer = m_loop.SetTimer(5, [&] {
        if (++ticks == 3) {
            // The cast relies on the active modal widget being a dialog, which here is the prompt
            // just opened.
            if (QWidget* box = QApplication::activeModalWidget())
                static_cast<QDialog*>(box)->reject();
        }
    });
    answer = ui::Prompts().Message(nullptr, "Title", "A question?", ui::PromptIcon::Question,
                                   ui::PromptButtons::YesNo);
    m_loop.KillTimer(timer);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(answer, ui::PromptAnswer::No) << "closing a yes/no box answers no";
}

TEST(PromptsTest, TestsReplaceThePrompts) {
    struct Scripted : ui::IPrompts {
        ui::PromptAnswer Message(QWidget*, const std::string& title, const std::string&,
                                 ui::PromptIcon, ui::PromptButtons) override {
            asked = title;
            return ui::PromptAnswer::Yes;
        }
        std::optional<std::string> OpenFileName(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override {
            return "/tmp/scheme.clr";
        }
        std::optional<std::string> SaveFileName(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override {
            return std::nullopt;
        }
        std::optional<std::string> FolderName(QWidget*, const std::string&,
                                              const std::string&) override {
            return std::nullopt;
        }
        std::optional<uint32_t> ChooseColor(QWidget*, uint32_t initial) override {
            return initial ^ 0xFFFFFF;
        }
        std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }
        std::string asked;
    } scripted;
    ServicesFixture scope;
    // The replacement is a plain pointer to a local object, so it is set back to null once the
    // calls are done.
    scope->prompts = &scripted;
    EXPECT_EQ(ui::Prompts().Message(nullptr, "Exit?", "", ui::PromptIcon::Warning,
                                    ui::PromptButtons::YesNo),
              ui::PromptAnswer::Yes);
    EXPECT_EQ(scripted.asked, "Exit?");
    // The scripted answer flips all 24 colour bits: 0x0000FF ^ 0xFFFFFF = 0xFFFF00.
    EXPECT_EQ(ui::Prompts().ChooseColor(nullptr, 0x0000FF), 0xFFFF00u);
    EXPECT_EQ(ui::Prompts().OpenFileName(nullptr, "", "", ""), "/tmp/scheme.clr");
    // With no replacement set, Prompts() goes back to an implementation of its own.
    scope->prompts = nullptr;
    EXPECT_NE(&ui::Prompts(), &scripted);
}

}  // namespace
