/*
 * Drives a CChatInputEdit with simulated key presses and checks the Ok signal, the history that
 * Enter fills, and how Up and Down move through it. Enter leaves the text in place, so Send plays
 * the owner's part and clears the control before the next line.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/windows/ChatInputEdit.h"

namespace {

void Send(CChatInputEdit& edit, const QString& line) {
    // The text must be set before the key press, because Enter records what the control holds at
    // that moment.
    edit.setText(line);
    QTest::keyClick(&edit, Qt::Key_Return);
    edit.clear();  // the owner reads the line and clears the control
}

TEST(ChatInputEditTest, EnterTellsTheOwnerAndKeepsNonEmptyLines) {
    CChatInputEdit edit;
    QSignalSpy ok(&edit, &CChatInputEdit::Ok);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(ok.count(), 1) << "an empty line is still sent";
    EXPECT_EQ(edit.History().size(), 1u);

    edit.setText("hello");
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(ok.count(), 2);
    EXPECT_EQ(edit.text(), "hello") << "Enter does not touch the text; the owner clears it";
    ASSERT_EQ(edit.History().size(), 2u);
    EXPECT_EQ(edit.History()[0], "");
    EXPECT_EQ(edit.History()[1], "hello");
}

TEST(ChatInputEditTest, UpRecallsThe19MostRecentLinesThenStops) {
    CChatInputEdit edit;
    for (int i = 1; i <= 25; ++i) Send(edit, QString("line %1").arg(i));
    EXPECT_EQ(edit.History().size(), CChatInputEdit::kHistory);
    for (int i = 25; i >= 7; --i) {
        QTest::keyClick(&edit, Qt::Key_Up);
        EXPECT_EQ(edit.text(), QString("line %1").arg(i));
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << "the caret goes to the end";
    }
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "line 7") << "the oldest kept line is the last one";
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), "line 8");
}

TEST(ChatInputEditTest, AHalfTypedLineComesBackWithDown) {
    CChatInputEdit edit;
    Send(edit, "first");
    Send(edit, "second");
    // This text is never entered, so it is not in the history and must be set aside when Up
    // replaces it. Two steps up and two down lead back to it, at cursor 0.
    QTest::keyClicks(&edit, "half a li");
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "second");
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "first");
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), "half a li");
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), "half a li") << "down stops at the line being typed";
    EXPECT_EQ(edit.Cursor(), 0u);
}

}  // namespace
