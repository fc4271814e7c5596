// The number fields of the Settings window's pages as a user types into them: what cannot be part
// of a number of the field's range is refused as it is typed, a number raised or cut to the range
// is stored and shown as stored, and either way the range is said beside the field; read back
// from the store and from settings.dat. Every page's fields are grabbed with the note showing.
#include <QLabel>
#include <functional>
#include <string>

#include "settings/windows/PageFixture.h"

namespace {

using pagetest::PageFixture;

class NumberFieldsTest : public PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The listener's own moves are the port tests'.
        m_services->incomingConnections = nullptr;
    }
};

TEST_F(NumberFieldsTest, WhatIsNoNumberOfTheRangeIsRefusedAndTheRangeIsSaid) {
    struct Case {
        const char* page;
        const char* field;
        const char* key;
        int32_t stored;  // before
        const char* typed;
        bool paste;
        const char* shownWhileTyping;
        int32_t after;  // stored and shown once the field is left
        bool noteAfter;
        const char* note;
    };
    const char* port = "A number from 1 to 65535";
    const Case cases[] = {
        {"Connection_TCPIn", "port", "TCPPort", 6699, "abc", false, "6699", 6699, false, port},
        {"Connection_TCPIn", "port", "TCPPort", 6699, "0", false, "6699", 6699, false, port},
        {"Connection_TCPIn", "port", "TCPPort", 6699, "-5", false, "5", 5, false, port},
        {"Connection_TCPIn", "port", "TCPPort", 6699, "\x01\x07", true, "6699", 6699, false, port},
        {"Connection_TCPIn", "port", "TCPPort", 6699, "Zo\u00eb", false, "6699", 6699, false, port},
        {"Connection_TCPIn", "port", "TCPPort", 6699, " 12x", false, "12", 12, false, port},
        {"Connection_UDP", "port", "UDPPort", 6257, "", false, "", 6257, true, port},
        {"Connection_TCPOut", "connectTimeout", "Connect_Timeout", 25, "5", false, "5", 12, true,
         "A number from 12 to 120"},
        {"BandwidthThrottle", "incomingLimit", "BandwidthThrottle_IncomingLimit", 15000, "abc",
         false, "15000", 15000, false, "A number from 2000 to 100000000"},
        {"BandwidthThrottle", "incomingLimit", "BandwidthThrottle_IncomingLimit", 15000, "7", false,
         "7", 2000, true, "A number from 2000 to 100000000"},
        {"OpenNap", "connectingLimit", "OpenNap_ConnectingLimit", 10, "99", false, "9", 9, false,
         "A number from 1 to 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.field + " \"" + c.typed + "\"");
        settings.SetInt(c.key, c.stored);
        ASSERT_TRUE(settings.Save());
        Open(c.page);
        auto* field = Find<CNumberEdit>(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isEnabled());
        field->setFocus();
        field->selectAll();
        const QString typed = QString::fromUtf8(c.typed);
        if (typed.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Delete);
        } else if (c.paste) {
            field->insert(typed);
        } else {
            for (QChar ch : typed)
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
        }
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shownWhileTyping));
        // Each refusal or change is said; typing that took every key needs no word yet.
        const bool refused = typed.size() != field->text().size() || c.paste;
        EXPECT_EQ(field->RangeNoteShown(), refused);
        if (field->RangeNoteShown()) {
            EXPECT_EQ(field->RangeNote()->text(), QString::fromLatin1(c.note));
        }
        Leave(field);
        EXPECT_EQ(field->text(), QString::number(c.after));
        EXPECT_EQ(settings.GetInt(c.key, -1), c.after);
        EXPECT_EQ(Saved(c.key), std::to_string(c.after));
        EXPECT_EQ(field->RangeNoteShown(), c.noteAfter);
        if (c.noteAfter) {
            EXPECT_EQ(field->RangeNote()->text(), QString::fromLatin1(c.note));
            EXPECT_TRUE(field->RangeNote()->isVisibleTo(window));
        }
        delete window.data();
    }
}

// Every number field of every page with its note showing, grabbed for a look: the note lies
// beside the field (below it where the window ends first) and inside the window.
TEST_F(NumberFieldsTest, EveryFieldsNoteIsGrabbedBesideIt) {
    settings.SetString("ExternalDNS_Address", "10.0.0.1");
    settings.SetInt("TCPPort", 6699);
    settings.SetInt("UDPPort", 6257);
    for (const char* key :
         {"Connection_TCPOut", "Connection_TCPIn", "Connection_UDP", "Connection_DNS",
          "FileTransfers", "Queuing", "BandwidthThrottle", "OpenNap"}) {
        SCOPED_TRACE(key);
        Open(key);
        const QList<CNumberEdit*> fields = Page().findChildren<CNumberEdit*>();
        ASSERT_FALSE(fields.isEmpty());
        int n = 0;
        for (CNumberEdit* field : fields) {
            if (!field->isEnabled()) continue;
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("x"));
            ASSERT_TRUE(field->RangeNoteShown());
            const QRect note = field->RangeNote()->geometry();
            const QRect at(field->mapTo(window, QPoint(0, 0)), field->size());
            EXPECT_TRUE(window->rect().contains(note));
            EXPECT_FALSE(note.intersects(at)) << "the note hides no part of its field";
            EXPECT_TRUE((note.left() == at.right() + 3 && note.top() == at.top()) ||
                        note.top() == at.bottom() + 2);
            Grab(std::string("note-") + key + "-" + std::to_string(n++));
            Leave(field);
            EXPECT_FALSE(field->RangeNoteShown());
        }
        delete window.data();
    }
}

}  // namespace
