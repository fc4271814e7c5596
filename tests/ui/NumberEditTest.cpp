// The number field: any typed text is read as atoi reads it, kept to the range and written back on
// every commit (focus loss, Enter, a step by key, wheel or arrow).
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

#include "ui/windows/NumberEdit.h"

namespace {

// A window holding the field and a second control that can take the focus.
struct Window {
    Window(int32_t min, int32_t max) : edit(new CNumberEdit(min, max, &top)), other(&top) {
        edit->setGeometry(0, 0, 80, 20);
        other.setGeometry(0, 30, 80, 20);
        other.setFocusPolicy(Qt::StrongFocus);
        top.show();
        QApplication::setActiveWindow(&top);
    }
    QWidget top;
    CNumberEdit* edit;
    QWidget other;
};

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

TEST(NumberEdit, TypedTextIsReadLeadingDigitsFirstAndKeptToTheRange) {
    struct Case {
        const char* typed;
        int32_t min, max;
        int32_t value;
    };
    const Case cases[] = {
        {"12abc", 1, 65535, 12},
        {"99999", 1, 65535, 65535},
        {"", 1, 65535, 1},
        {"abc", 1, 65535, 1},
        {"-7", 1, 65535, 1},
        {"  42", 1, 65535, 42},
        {"+8", 1, 65535, 8},
        {"0", 0, 100, 0},
        {"-7", -10, 10, -7},
        {"65535", 1, 65535, 65535},
        {"4294967296", 1, 65535, 65535},
        {"7 8", 1, 100, 7},
    };
    for (const auto& [how, commit] : Commits()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + ": \"" + c.typed + "\"");
            Window w(c.min, c.max);
            QSignalSpy committed(w.edit, &CNumberEdit::Committed);
            w.edit->setText(QString::fromLatin1(c.typed));
            // Until the commit the text is the user's.
            EXPECT_EQ(w.edit->text(), QString::fromLatin1(c.typed));
            EXPECT_EQ(w.edit->Value(), c.value);
            commit(w);
            EXPECT_EQ(w.edit->text(), QString::number(c.value));
            ASSERT_GE(committed.count(), 1);
            EXPECT_EQ(committed.last().at(0).toInt(), c.value);
        }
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

}  // namespace
