/*
 * Opens real message boxes under Qt, answers them by mouse, key, closing, deletion or loss of the
 * foreground, and compares what the listeners were told. An answer is a box id with a button
 * number from 1, or 0 when no button was chosen. It travels from the newest listener to the oldest
 * until one returns nonzero. A closed box is destroyed by a deferred event, so the tests flush
 * those events before they check that it is gone. The last test broadcasts without any box, to
 * cover listeners that vanish during the walk.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <utility>
#include <vector>

#include "FakeMasterWnd.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/MessageBoxListener.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

using testsupport::FakeMasterWnd;
using testsupport::TempDir;

namespace {

// Constructing a listener is enough to put it in the chain, so the order of declaration in a test
// decides who is asked first. A take of 0 passes the answer on, and 1 keeps it.
struct RecordingListener : CMessageBoxListener {
    explicit RecordingListener(int take) : take(take) {}
    int OnResult(uint32_t boxId, int button) override {
        answers.emplace_back(boxId, button);
        return take;
    }
    int take;
    std::vector<std::pair<uint32_t, int>> answers;
};

using Answers = std::vector<std::pair<uint32_t, int>>;

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        g_appClosing = false;
        m_savedUnits = g_dialogBaseUnits;
        // Fixed units make the pixel numbers independent of the installed font. Horizontally a
        // dialog unit is 6/4 of a pixel and vertically 13/8, so 200 units give a width of 300.
        g_dialogBaseUnits = FontBaseUnits{6, 13};
    }
    void TearDown() override {
        // Destroys boxes that a test closed without flushing, while the services and the main
        // window still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_dialogBaseUnits = m_savedUnits;
        g_programDir.clear();
    }

    // A box of 200 dialog units (300 pixels) wide.
    CMessageBoxWnd* Open(uint32_t id, uint32_t flags, int defaultButton, int focusButton,
                         int escape, const char* c1, const char* c2 = nullptr,
                         const char* c3 = nullptr) {
        // The box has no parent and is destroyed after it closes, so callers that look at it later
        // hold it in a QPointer.
        auto* box = new CMessageBoxWnd();
        // EXPECT is used because a gtest ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(box->Create(nullptr, id, flags, "Title", "Some text for the box.", 200,
                                defaultButton, focusButton, escape, c1, c2, c3));
        return box;
    }
    // Deletions requested with deleteLater normally wait for an event loop. These tests do not run
    // one to its end, so the events are delivered by hand.
    static void Flush() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TempDir m_dir;
    // Must stay above m_services, which takes its address when it is initialised.
    CSettingsStore m_settings;
    ServicesFixture m_services{
        {.settings = &m_settings}};  // before the main window, which registers
    FakeMasterWnd m_main;
    FontBaseUnits m_savedUnits;
};

TEST_F(MessageBoxTest, ButtonsLieInDialogUnitsCentredAsAGroup) {
    struct Case {
        const char* c1;
        const char* c2;
        const char* c3;
        // The number of entries is also the number of buttons expected.
        std::vector<int> lefts;
    };
    // Client width 300: half 150, less 2, less 25 units (37 px), less 27 units (40 px) per further
    // button; 54 units (81 px) apart.
    const Case cases[] = {
        {"OK", nullptr, nullptr, {111}},
        {"Yes", "No", nullptr, {71, 152}},
        {"Yes", "No", "Cancel", {31, 112, 193}},
        {nullptr, "No", "Cancel", {}},      // no first caption: no buttons
        {"Yes", nullptr, "Cancel", {111}},  // the third counts only after a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lefts.size());
        QPointer<CMessageBoxWnd> box = Open(7, 0, 0, 0, 0, c.c1, c.c2, c.c3);
        EXPECT_EQ(box->size().width(), 300);
        // Measured with the program's font instead of written down, because the line height
        // depends on the fonts of the machine.
        const int textHeight =
            QFontMetrics(ui::ProgramNormalFont())
                .boundingRect(QRect(0, 0, 270, 100000), Qt::TextWordWrap, "Some text for the box.")
                .height();
        // 40 * 13 / 8 = 65.
        EXPECT_EQ(box->size().height(), textHeight + 65) << "text height plus 40 vertical units";
        for (size_t i = 0; i < 3; ++i) {
            // Buttons are numbered from 1, and a number without a button gives null.
            QPushButton* button = box->Button(static_cast<int>(i) + 1);
            if (i >= c.lefts.size()) {
                EXPECT_EQ(button, nullptr);
                continue;
            }
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->geometry(), QRect(c.lefts[i], box->height() - 39, 75, 23));
        }
        box->close();
        Flush();
    }
}

TEST_F(MessageBoxTest, DefaultAndFocusButtons) {
    // Default, focus and escape are three different buttons, so a mix-up between the arguments
    // would show.
    QPointer<CMessageBoxWnd> box = Open(8, 0, 2, 3, 1, "A", "B", "C");
    box->activateWindow();
    // A widget only reports the focus while its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_FALSE(box->Button(1)->isDefault());
    EXPECT_TRUE(box->Button(2)->isDefault());
    EXPECT_TRUE(box->Button(3)->hasFocus());
    box->close();
}

TEST_F(MessageBoxTest, AnswerGoesOnceAlongTheChainUntilTaken) {
    // The newest listener is asked first and passes the answer on, the taker ends the walk, and
    // the oldest hears nothing.
    RecordingListener oldest(1);
    RecordingListener taker(1);
    RecordingListener newest(0);
    QPointer<CMessageBoxWnd> box = Open(42, 0, 0, 1, 2, "Continue", "Cancel");
    QTest::mouseClick(box->Button(2), Qt::LeftButton);
    EXPECT_EQ(newest.answers, (Answers{{42, 2}}));
    EXPECT_EQ(taker.answers, (Answers{{42, 2}}));
    EXPECT_TRUE(oldest.answers.empty()) << "the chain stops at the listener that took it";
    Flush();
    EXPECT_TRUE(box.isNull()) << "an answered box is destroyed";
    // A box destroyed without an answer would report 0, so this also checks that the destruction
    // added nothing.
    EXPECT_EQ(newest.answers.size(), 1u) << "and answers only once";
}

TEST_F(MessageBoxTest, KeysAnswerWithTheirButtons) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool onButton;
        int expected;
    };
    const Case cases[] = {
        {"Escape in the box", Qt::Key_Escape, false, 2},
        {"Escape on a button", Qt::Key_Escape, true, 2},
        {"Enter in the box", Qt::Key_Return, false, 3},
        {"Enter on another button", Qt::Key_Enter, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener(1);
        QPointer<CMessageBoxWnd> box = Open(5, 0, 3, 1, 2, "One", "Two", "Three");
        // The cast gives both branches a common type, which the conditional operator needs.
        QTest::keyClick(c.onButton ? static_cast<QWidget*>(box->Button(1)) : box.data(), c.key);
        EXPECT_EQ(listener.answers, (Answers{{5, c.expected}}));
        Flush();
        EXPECT_TRUE(box.isNull());
    }
}

TEST_F(MessageBoxTest, ClosedOrDestroyedOtherwiseAnswersZeroOnce) {
    RecordingListener listener(1);
    QPointer<CMessageBoxWnd> box = Open(9, 0, 1, 1, 1, "OK");
    // The escape button is 1 here, but closing the window does not count as pressing it: the
    // answer is 0.
    box->close();  // the caption's close box
    Flush();
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(listener.answers, (Answers{{9, 0}}));

    listener.answers.clear();
    CMessageBoxWnd* exiting = Open(10, 0, 1, 1, 1, "OK");
    // No close comes first, so the answer must be sent during destruction. The listener was
    // declared earlier and is still there to receive it.
    delete exiting;  // the program ends with the box open
    EXPECT_EQ(listener.answers, (Answers{{10, 0}}));
}

TEST_F(MessageBoxTest, LosingTheForegroundClosesTheBoxWhenTheFlagAsks) {
    QWidget elsewhere;
    elsewhere.setGeometry(10, 10, 100, 100);
    elsewhere.show();
    // The same steps run without and with the flag, so the first pass shows that the box otherwise
    // stays open.
    for (uint32_t flags : {0u, 0x8211u}) {
        SCOPED_TRACE(flags);
        RecordingListener listener(1);
        QPointer<CMessageBoxWnd> box = Open(259, flags, 0, 1, 2, "Continue", "Cancel");
        box->OnTick();  // not yet in the foreground: stays
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        box->OnTick();
        EXPECT_TRUE(listener.answers.empty());

        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        // The box notices the lost foreground in its tick, which is called by hand here. It had to
        // be active at an earlier tick for this to count.
        box->OnTick();
        Flush();
        if (flags & CMessageBoxWnd::kCloseOnDeactivate) {
            EXPECT_EQ(listener.answers, (Answers{{259, 0}}));
            EXPECT_TRUE(box.isNull());
        } else {
            EXPECT_TRUE(listener.answers.empty());
            // The box is used again just below, so a null pointer has to end the test here.
            ASSERT_FALSE(box.isNull());
            box->close();
            Flush();
        }
    }
}

TEST(MessageBoxListenerTest, ListenersMayGoDuringTheBroadcast) {
    struct SelfDeleting : CMessageBoxListener {
        int OnResult(uint32_t, int) override {
            // Counted through a pointer to a variable of the test, since the object itself is gone
            // when the count is read. After the delete no member may be touched.
            ++*calls;
            delete this;
            return 0;
        }
        int* calls;
    };
    struct KillsNext : CMessageBoxListener {
        int OnResult(uint32_t, int) override {
            ++calls;
            // Destroys the listener that is next in line while the broadcast is still inside this
            // call.
            victim.reset();
            return 0;
        }
        std::unique_ptr<RecordingListener> victim;
        int calls = 0;
    };
    // The walk runs from newest to oldest: self, killer, victim, last. The victim has to be
    // created before the killer to be its successor, and it would take the answer if it were still
    // called.
    RecordingListener last(0);
    auto victim = std::make_unique<RecordingListener>(1);
    KillsNext killer;
    // Only the ownership moves; the listener keeps its address and its place in the chain.
    killer.victim = std::move(victim);
    int selfCalls = 0;
    auto* self = new SelfDeleting();
    self->calls = &selfCalls;

    CMessageBoxListener::Broadcast(3, 1);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(killer.calls, 1);
    EXPECT_EQ(last.answers, (Answers{{3, 1}})) << "the walk goes on past removed listeners";
}

}  // namespace
