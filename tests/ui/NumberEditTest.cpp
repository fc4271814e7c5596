// The number field: keys that begin no number of its range are refused and the range is said
// beside it; every commit (focus loss, Enter, a step by key, wheel or arrow) keeps the number to
// the range, writes it back and says the range when that changed it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/SpinAcceleration.h"
#include "platform/Clock.h"
#include "support/ServicesFixture.h"
#include "ui/windows/NumberEdit.h"

namespace {

// A window holding the field and a second control that can take the focus, with the built-in
// texts.
struct Window {
    Window(int32_t min, int32_t max) : edit(new CNumberEdit(min, max, &top)), other(&top) {
        language.LoadDefaults();
        m_services->language = &language;
        edit->setGeometry(0, 0, 80, 20);
        other.setGeometry(0, 30, 80, 20);
        other.setFocusPolicy(Qt::StrongFocus);
        top.show();
        QApplication::setActiveWindow(&top);
    }
    CLanguageTable language;
    ServicesFixture m_services{services()};
    QWidget top;
    CNumberEdit* edit;
    QWidget other;
};

// One key a character, as a keyboard sends it (letters beyond ASCII too).
void TypeKeys(QWidget* widget, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Ways to commit what was typed.
using Commit = std::function<void(Window&)>;
const std::vector<std::pair<const char*, Commit>>& Commits() {
    static const std::vector<std::pair<const char*, Commit>> commits = {
        {"focus loss",
         [](Window& w) {
             w.edit->setFocus();
             w.other.setFocus();
         }},
        {"Enter", [](Window& w) { QTest::keyClick(w.edit, Qt::Key_Return); }},
        {"commit", [](Window& w) { w.edit->Commit(); }},
    };
    return commits;
}

// What the keys (or a paste) may put into the field: only what can begin a number of its range.
// A refused key says the range beside the field; a commit keeps the number to the range and
// says it again when that changed the number; an emptied field keeps the number it showed.
TEST(NumberEdit, KeysThatBeginNoNumberOfTheRangeAreRefusedAndTheRangeIsSaid) {
    struct Case {
        const char* typed;
        bool paste;  // one insertion, as a paste makes, instead of keys
        int32_t min, max, shown;
        const char* text;  // after typing
        bool noteWhileTyping;
        int32_t value;  // stored at the commit
        bool noteAfter;
    };
    const Case cases[] = {
        {"abc", false, 1, 65535, 6699, "6699", true, 6699, false},
        {"0", false, 1, 65535, 6699, "6699", true, 6699, false},
        {"-5", false, 1, 65535, 6699, "5", true, 5, false},
        {"Zo\u00eb", false, 1, 65535, 6699, "6699", true, 6699, false},
        {" 12x", false, 1, 65535, 6699, "12", true, 12, false},
        {"70000", false, 1, 65535, 6699, "7000", true, 7000, false},
        {"8000", false, 1, 65535, 6699, "8000", false, 8000, false},
        {"\x01\x07", true, 1, 65535, 6699, "6699", true, 6699, false},
        {"12 ", true, 1, 65535, 6699, "6699", true, 6699, false},
        {"", false, 1, 65535, 6699, "", false, 6699, true},
        {"5", false, 12, 120, 25, "5", false, 12, true},
        {"500", false, 12, 120, 25, "50", true, 50, false},
        {"-7", false, -10, 10, 3, "-7", false, -7, false},
        {"00", false, 0, 100, 50, "0", true, 0, false},
        {"abc", false, 2000, 100000000, 15000, "15000", true, 15000, false},
        {"5", false, 2000, 100000000, 15000, "5", false, 2000, true},
        {"4294967296", true, 2000, 100000000, 15000, "15000", true, 15000, false},
    };
    for (const auto& [how, commit] : Commits()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + ": \"" + c.typed + "\"");
            Window w(c.min, c.max);
            QSignalSpy committed(w.edit, &CNumberEdit::Committed);
            w.edit->SetValue(c.shown);
            w.edit->setFocus();
            w.edit->selectAll();
            const QString typed = QString::fromUtf8(c.typed);
            if (typed.isEmpty())
                QTest::keyClick(w.edit, Qt::Key_Delete);
            else if (c.paste)
                w.edit->insert(typed);
            else
                TypeKeys(w.edit, typed);
            EXPECT_EQ(w.edit->text(), QString::fromLatin1(c.text));
            EXPECT_EQ(w.edit->RangeNoteShown(), c.noteWhileTyping);
            commit(w);
            EXPECT_EQ(w.edit->text(), QString::number(c.value));
            // Leaving a field whose keys were all refused commits nothing: nothing was typed.
            const bool changed = QString::fromLatin1(c.text) != QString::number(c.shown);
            if (changed || std::string(how) != "focus loss") {
                ASSERT_GE(committed.count(), 1);
                EXPECT_EQ(committed.last().at(0).toInt(), c.value);
            } else {
                EXPECT_EQ(committed.count(), 0);
            }
            EXPECT_EQ(w.edit->RangeNoteShown(), c.noteAfter);
            if (c.noteWhileTyping || c.noteAfter) {
                EXPECT_EQ(w.edit->RangeNote()->text(),
                          QStringLiteral("A number from %1 to %2").arg(c.min).arg(c.max));
            }
        }
    }
}

// A text the program puts into the field (a stored value) is read as atoi reads it; a commit
// keeps it to the range and says so when that changed it.
TEST(NumberEdit, AStoredTextIsReadAsAtoiReadsItAndKeptToTheRange) {
    struct Case {
        const char* text;
        int32_t min, max;
        int32_t value;
        bool note;
    };
    const Case cases[] = {
        {"12abc", 1, 65535, 12, true}, {"99999", 1, 65535, 65535, true},  {"0", 0, 100, 0, false},
        {"-7", -10, 10, -7, false},    {"65535", 1, 65535, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Window w(c.min, c.max);
        w.edit->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(w.edit->text(), QString::fromLatin1(c.text)) << "shown as it is";
        EXPECT_EQ(w.edit->Value(), c.value);
        EXPECT_EQ(w.edit->Commit(), c.value);
        EXPECT_EQ(w.edit->text(), QString::number(c.value));
        EXPECT_EQ(w.edit->RangeNoteShown(), c.note);
    }
}

TEST(NumberEdit, StepsMoveFromWhatWasTypedAndStopAtTheBounds) {
    Window w(1, 65535);
    QSignalSpy committed(w.edit, &CNumberEdit::Committed);
    w.edit->setFocus();
    w.edit->setText(QStringLiteral("6699x"));
    QTest::keyClick(w.edit, Qt::Key_Up);
    EXPECT_EQ(w.edit->text(), QStringLiteral("6700"));
    QTest::keyClick(w.edit, Qt::Key_Down);
    QTest::keyClick(w.edit, Qt::Key_Down);
    EXPECT_EQ(w.edit->text(), QStringLiteral("6698"));
    w.edit->UpButton()->click();
    EXPECT_EQ(w.edit->text(), QStringLiteral("6699"));
    w.edit->DownButton()->click();
    EXPECT_EQ(w.edit->text(), QStringLiteral("6698"));
    EXPECT_EQ(committed.count(), 5);
    EXPECT_EQ(committed.last().at(0).toInt(), 6698);

    QWheelEvent wheel(QPointF(5, 5), w.edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.edit, &wheel);
    EXPECT_EQ(w.edit->text(), QStringLiteral("6700"));

    w.edit->setText(QStringLiteral("65535"));
    w.edit->UpButton()->click();
    EXPECT_EQ(w.edit->text(), QStringLiteral("65535"));
    w.edit->setText(QStringLiteral("junk"));
    w.edit->DownButton()->click();
    EXPECT_EQ(w.edit->text(), QStringLiteral("1"));
    // The arrows never take the focus from the field.
    EXPECT_EQ(w.edit->UpButton()->focusPolicy(), Qt::NoFocus);
}

TEST(NumberEdit, EnterGoesOnToTheWindowAfterTheCommit) {
    struct Catcher : QWidget {
        int enters = 0;
        QString textAtEnter;
        CNumberEdit* edit = nullptr;
        void keyPressEvent(QKeyEvent* event) override {
            if (event->key() == Qt::Key_Return) {
                ++enters;
                textAtEnter = edit->text();
            }
        }
    } window;
    window.edit = new CNumberEdit(1, 100, &window);
    window.show();
    window.edit->setFocus();
    window.edit->setText(QStringLiteral("250"));
    QTest::keyClick(window.edit, Qt::Key_Return);
    EXPECT_EQ(window.enters, 1);
    EXPECT_EQ(window.textAtEnter, QStringLiteral("100"));
}

// Leaving the field commits what was typed since the last commit, and only that: a value the
// program showed (a stored number beyond the range) is no typing, a step was committed already.
TEST(NumberEdit, AFocusLossCommitsOnlyWhatWasTyped) {
    Window w(1, 100);
    QSignalSpy committed(w.edit, &CNumberEdit::Committed);
    w.edit->setText(QStringLiteral("500"));
    w.edit->setFocus();
    w.other.setFocus();
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(w.edit->text(), QStringLiteral("500"));
    w.edit->setFocus();
    w.edit->DownButton()->click();
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.last().at(0).toInt(), 99);
    w.other.setFocus();
    EXPECT_EQ(committed.count(), 1) << "the step was committed already";
    w.edit->setFocus();
    w.edit->selectAll();
    QTest::keyClicks(w.edit, QStringLiteral("42"));
    w.other.setFocus();
    EXPECT_EQ(committed.count(), 2);
    EXPECT_EQ(committed.last().at(0).toInt(), 42);
    // A refused key's note stays while the field has the focus, and goes when it is left.
    w.edit->setFocus();
    QTest::keyClicks(w.edit, QStringLiteral("x"));
    EXPECT_TRUE(w.edit->RangeNoteShown());
    w.other.setFocus();
    EXPECT_FALSE(w.edit->RangeNoteShown());
    EXPECT_EQ(committed.count(), 2);
    // An emptied field keeps its number and says the range after it is left, until the focus
    // moves on again.
    w.edit->setFocus();
    w.edit->selectAll();
    QTest::keyClick(w.edit, Qt::Key_Delete);
    w.other.setFocus();
    EXPECT_EQ(w.edit->text(), QStringLiteral("42"));
    EXPECT_TRUE(w.edit->RangeNoteShown());
    w.edit->setFocus();
    EXPECT_FALSE(w.edit->RangeNoteShown());
}

// The bandwidth page's table: two pairs at 8 seconds, the later one counts.
const std::vector<SpinAcceleration> kHeldSteps = {{1, 250},  {3, 500},   {5, 1000},  {8, 1500},
                                                  {8, 2000}, {11, 5000}, {13, 10000}};

TEST(SpinAcceleration, TheIncrementGrowsWithTheTimeHeld) {
    const std::pair<uint64_t, int32_t> cases[] = {
        {0, 250},      {999, 250},    {1000, 250},    {2999, 250},     {3000, 500},
        {4999, 500},   {5000, 1000},  {7999, 1000},   {8000, 2000},    {10999, 2000},
        {11000, 5000}, {12999, 5000}, {13000, 10000}, {600000, 10000},
    };
    for (const auto& [held, increment] : cases)
        EXPECT_EQ(AcceleratedIncrement(kHeldSteps, held), increment) << held << " ms";
    EXPECT_EQ(AcceleratedIncrement({}, 5000), 1);
}

// A held arrow moves further the longer it is held; every step is committed at once with the
// value it moved to, a plain click by the first increment.
TEST(NumberEdit, AHeldArrowAcceleratesAndEveryStepCommitsTheNewValue) {
    platform::ManualClock clock;
    Window w(1000, 100000000);
    w.edit->SetStepRange(2000, 10000000);
    w.edit->SetAcceleration(kHeldSteps);
    QSignalSpy committed(w.edit, &CNumberEdit::Committed);
    w.edit->SetValue(15000);

    w.edit->UpButton()->click();
    EXPECT_EQ(w.edit->text(), QStringLiteral("15250"));
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.last().at(0).toInt(), 15250);

    // Held down: the auto-repeat clicks while the button stays pressed.
    QToolButton* down = w.edit->DownButton();
    QTest::mousePress(down, Qt::LeftButton);
    clock.Advance(3500);
    Q_EMIT down->clicked();
    EXPECT_EQ(w.edit->text(), QStringLiteral("14750"));
    clock.Advance(5000);
    Q_EMIT down->clicked();
    EXPECT_EQ(w.edit->text(), QStringLiteral("12750"));
    QTest::mouseRelease(down, Qt::LeftButton);
    EXPECT_EQ(committed.last().at(0).toInt(), w.edit->text().toInt());

    // The arrow keys: a held key's repeats count from its first press.
    w.edit->setFocus();
    w.edit->SetValue(20000);
    QTest::keyPress(w.edit, Qt::Key_Up);
    EXPECT_EQ(w.edit->text(), QStringLiteral("20250"));
    clock.Advance(13000);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.edit, &repeat);
    EXPECT_EQ(w.edit->text(), QStringLiteral("30250"));
}

// Typed values may lie beyond where the arrows stop; a step never moves them back across.
TEST(NumberEdit, TheArrowsStopAtTheStepRangeWhileTypingReachesTheWholeRange) {
    Window w(1000, 100000000);
    w.edit->SetStepRange(2000, 10000000);
    struct Case {
        const char* typed;
        bool up;
        int32_t after;
    };
    const Case cases[] = {
        {"9999999", true, 10000000},   {"10000000", true, 10000000}, {"50000000", true, 50000000},
        {"50000000", false, 49999999}, {"2001", false, 2000},        {"2000", false, 2000},
        {"1500", false, 1500},         {"1500", true, 1501},         {"500", false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.up ? " up" : " down"));
        w.edit->setText(QString::fromLatin1(c.typed));
        (c.up ? w.edit->UpButton() : w.edit->DownButton())->click();
        EXPECT_EQ(w.edit->text(), QString::number(c.after));
    }
    w.edit->setText(QStringLiteral("123456789"));
    w.edit->Commit();
    EXPECT_EQ(w.edit->text(), QStringLiteral("100000000")) << "typing reaches the whole range";
}

}  // namespace
