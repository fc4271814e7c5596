// Grabs the servers pane, its two dialogs and a messages window to PNG files in the build's bin
// folder, for a look, and checks the colours the rows are painted in.
#include <gtest/gtest.h>

#include <QImage>

#include "opennap/windows/EditOpenNapServerDlg.h"
#include "opennap/windows/OpenNapServersPane.h"
#include "opennap/windows/RemoveNetworkDlg.h"
#include "tests/opennap/windows/OpenNapWindowFixture.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/ColorRef.h"

namespace {

class WindowsGrabTest : public napwin::WindowFixture, public ::testing::Test {};

TEST_F(WindowsGrabTest, PaneDialogsAndMessagesWindow) {
    // Three groups, the first with two servers: once it is expanded, row 0 is the group and rows 1
    // and 2 are its servers.
    Add("OpenNap Central", "central.example:8888");
    Add("OpenNap Central", "backup.example:7777");
    Add("Small Net", "small.example");
    Add("Meta Net", "meta.example:8875");
    {
        // The host is declared before the pane so that the pane, its child on the stack, is
        // destroyed first. The other way round the host would try to delete it.
        QWidget host;
        host.resize(760, 300);
        COpenNapServersPane pane;
        pane.Create(&host);
        pane.setGeometry(0, 0, 760, 300);
        network->ToggleExpanded(0);
        pane.Refresh();
        pane.SelectRow(2, true);
        host.show();
        // Lets the pending show, layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage image = host.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(TULGO_BIN_DIR "/opennap_servers_pane.png"));
        // The boxes of the first two groups, eight times as large.
        const QImage boxes = image.copy(0, 80, 40, 60);
        EXPECT_TRUE(boxes.scaled(boxes.size() * 8).save(TULGO_BIN_DIR "/opennap_boxes_x8.png"));

        // Rows: the group row with its box, a server row, the selected server row.
        COpenNapServerList& list = *pane.List();
        // Row rectangles are in viewport coordinates but the picture is of the host, so each is
        // moved by the viewport's origin. Using them as pixel positions relies on a device pixel
        // ratio of 1.
        const QPoint origin = list.viewport()->mapTo(&host, QPoint(0, 0));
        const QRect group = list.visualRect(pane.Rows()->index(0)).translated(origin);
        const QRect selected = list.visualRect(pane.Rows()->index(2)).translated(origin);
        const QRect box =
            COpenNapServerList::BoxRect(QRect(origin.x(), group.top(), 1, group.height()));
        const COpenNapServersPane::RowColors& c = pane.Colors();
        EXPECT_EQ(image.pixelColor(origin.x() + 2, group.center().y()), ui::ToQColor(c.background));
        EXPECT_EQ(image.pixelColor(box.topLeft()), ui::ToQColor(c.box));
        EXPECT_EQ(image.pixelColor(box.left() + 4, box.top() + 4), ui::ToQColor(c.box));
        // Expanded: no vertical bar above the middle row.
        EXPECT_EQ(image.pixelColor(box.left() + 4, box.top() + 2), ui::ToQColor(c.background));
        // The highlight is probed near both ends of the row to show that it spans the full width.
        // With a viewport 700 wide starting at x 10, the probes are at x 12 and x 707.
        EXPECT_EQ(image.pixelColor(origin.x() + 2, selected.center().y()),
                  ui::ToQColor(c.highlight));
        EXPECT_EQ(
            image.pixelColor(list.viewport()->width() - 3 + origin.x(), selected.center().y()),
            ui::ToQColor(c.highlight));
    }
    {
        CEditOpenNapServerDlg dialog(nullptr, {"OpenNap Central"}, network->GetRowRecord(0), false);
        // Opened with show() and not exec(), which would block the test until someone closed the
        // dialog.
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().toImage().save(TULGO_BIN_DIR "/opennap_edit_server_dialog.png"));
    }
    {
        CRemoveNetworkDlg dialog(nullptr, "[OpenNap Central] central.example:8888", false);
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().toImage().save(TULGO_BIN_DIR "/opennap_remove_dialog.png"));
    }
    {
        auto* window = new COpenNapMessagesWnd();
        delivery.window = window;
        ASSERT_TRUE(window->Create("[Small Net] small.example"));
        window->AddServerLine("1> Welcome to the small network");
        window->AddServerLine(">>Server offline");
        window->AddServerLine(">/motd");
        window->Input()->setText("/whois ");
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().toImage().save(TULGO_BIN_DIR "/opennap_messages_window.png"));
        // Deleting the window also clears the QPointer in delivery, so nothing is delivered to it
        // afterwards.
        delete window;
    }
}

}  // namespace
