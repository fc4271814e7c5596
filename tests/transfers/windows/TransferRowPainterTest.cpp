// The transfer rows as they are drawn: pixels of one row painted into an image with an
// unsmoothed font, so that every text pixel has exactly its colour.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ServicesFixture.h"
#include "transfers/Download.h"
#include "transfers/UploadConnection.h"
#include "transfers/windows/TransferRowPainter.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"

namespace {

using namespace transferwnd;

constexpr int kRowHeight = 20;
constexpr int kIcon = 16;
// Nothing drawn keeps this.
constexpr QRgb kUntouched = 0xff123456;

QFont RowFont() {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The cells side by side in the given order of columns, with the given widths by column.
CellRects Layout(const std::vector<int>& order,
                 std::array<int, kColumns> widths = {200, 110, 46, 136, 79, 51, 64}) {
    CellRects cells;
    int x = 0;
    for (int column : order) {
        cells[static_cast<size_t>(column)] =
            QRect(x, 0, widths[static_cast<size_t>(column)], kRowHeight);
        x += widths[static_cast<size_t>(column)];
    }
    return cells;
}

const std::vector<int> kNatural = {0, 1, 2, 3, 4, 5, 6};

class RowPicture {
  public:
    explicit RowPicture(int scheme = 1) {
        colors.ApplyDefaultScheme(scheme);
        scope->colors = &colors;
        colours = TransferColours::Read();
        image.fill(kUntouched);
    }

    template <class Paint>
    void Draw(Paint paint) {
        QPainter p(&image);
        p.setFont(RowFont());
        paint(p);
    }
    void Download(const DownloadRowValues& row, const CellRects& cells, bool selected = false) {
        Draw([&](QPainter& p) { PaintDownloadRow(p, colours, cells, row, selected, kIcon); });
    }
    void Upload(const UploadRowValues& row, const CellRects& cells) {
        Draw([&](QPainter& p) { PaintUploadRow(p, colours, cells, row, false); });
    }

    QRgb At(int x, int y) const { return image.pixel(x, y); }
    static QRgb Rgb(uint32_t ref) { return ui::ToQColor(ref).rgb(); }
    // Whether some pixel of the area has the colour.
    bool Has(const QRect& area, uint32_t ref) const { return Count(area, Rgb(ref)) > 0; }
    int Count(const QRect& area, QRgb rgb) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) == rgb) ++n;
        return n;
    }
    // The colours of an area other than the given ones.
    std::set<QRgb> Others(const QRect& area, const std::set<QRgb>& known) const {
        std::set<QRgb> found;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!known.count(image.pixel(x, y))) found.insert(image.pixel(x, y));
        return found;
    }

    CColorMaster colors;
    ServicesFixture scope{services()};
    TransferColours colours;
    QImage image{700, kRowHeight, QImage::Format_RGB32};
};

DownloadRowValues Row(int state, std::string text, int kind = 1) {
    DownloadRowValues row;
    row.kind = kind;
    row.expander = 2;
    row.state = state;
    row.stateText = std::move(text);
    row.sources = "ann";
    row.network = "Tulgo 0100007f1f04";
    row.fileName = "song.mp3";
    row.connectionType = 8;
    row.bytesDone = 500;
    row.size = 1000;
    row.rate = 12345;
    return row;
}

TEST(TransferRowPainter, RowsTakeTheColourOfTheirStateInBothSchemes) {
    struct Case {
        int state;
        const char* text;
        uint32_t TransferColours::*colour;
    } cases[] = {
        {1, "Queued Locally", &TransferColours::locallyQueued},
        {2, "Connecting", &TransferColours::pending},
        {3, "Remotely Queued  4", &TransferColours::remotelyQueued},
        {5, "Complete", &TransferColours::complete},
        {0, "1_Busy, queue full", &TransferColours::busyQueuable},
        {0, "0_Busy", &TransferColours::busyQueuable},
        {0, "Cancelled", &TransferColours::stopped},
        {0, "4_Timed out", &TransferColours::stopped},
    };
    for (int scheme : {1, 2}) {
        for (const Case& c : cases) {
            RowPicture picture(scheme);
            const CellRects cells = Layout(kNatural);
            picture.Download(Row(c.state, c.text), cells);
            const uint32_t expected = picture.colours.*c.colour;
            EXPECT_TRUE(picture.Has(cells[kBytes], expected)) << scheme << " " << c.text;
            EXPECT_TRUE(picture.Has(cells[kStatus], expected)) << scheme << " " << c.text;
            // The whole row stands on the background; the text is in one colour.
            const std::set<QRgb> known = {RowPicture::Rgb(picture.colours.background),
                                          RowPicture::Rgb(expected)};
            EXPECT_EQ(picture.Others(cells[kBytes], known), std::set<QRgb>{}) << c.text;
        }
        // Uploads: by their class.
        const std::pair<int, uint32_t TransferColours::*> uploads[] = {
            {CUploadConnection::kWaiting, &TransferColours::pending},
            {CUploadConnection::kClassQueued, &TransferColours::uploadQueued},
            {CUploadConnection::kComplete, &TransferColours::complete},
            {CUploadConnection::kFailed, &TransferColours::stopped},
        };
        for (const auto& [shown, colour] : uploads) {
            RowPicture picture(scheme);
            UploadRowValues upload;
            upload.displayClass = shown;
            upload.fileName = "a.mp3";
            upload.user = "bob";
            upload.network = "Tulgo 01";
            upload.statusText = "Waiting";
            upload.size = 1000;
            const CellRects cells = Layout(kNatural);
            picture.Upload(upload, cells);
            EXPECT_TRUE(picture.Has(cells[kFile], picture.colours.*colour)) << scheme << shown;
        }
    }
    // A selected row stands on the highlight.
    RowPicture picture;
    const CellRects cells = Layout(kNatural);
    picture.Download(Row(1, "Queued Locally"), cells, true);
    EXPECT_EQ(picture.At(cells[kBytes].right() - 1, 1), RowPicture::Rgb(picture.colours.highlight));
}

// The bar: an activity box, then the filled part up to the percent of done / (size / 100 + 1),
// the rest on the background; the percent in contrast on both.
TEST(TransferRowPainter, ProgressBarsShowTheirPercent) {
    struct Case {
        uint64_t done;
        uint64_t size;
        int percent;
    } cases[] = {{500, 1000, 45}, {0, 0, 0}, {1000, 1000, 90}, {999, 100000, 0}};
    for (const Case& c : cases) {
        RowPicture picture;
        DownloadRowValues row = Row(CDownload::kTransferring, "Transferring");
        row.bytesDone = c.done;
        row.size = c.size;
        row.arrived = true;
        const CellRects cells = Layout(kNatural);
        picture.Download(row, cells);
        EXPECT_EQ(DownloadCellTexts(row)[kStatus], std::to_string(c.percent) + "%");
        const int l = cells[kStatus].left();
        const int r = cells[kStatus].left() + cells[kStatus].width();
        const int edge = (l + 9) + ((r - 4) - (l + 9)) * c.percent / 100;
        const QRgb bar = RowPicture::Rgb(picture.colours.progressBar);
        const QRgb back = RowPicture::Rgb(picture.colours.background);
        EXPECT_EQ(picture.At(l + 2, 2), bar) << "bytes arrived: the activity box is lit";
        EXPECT_EQ(picture.At(l + 7, 2), back);
        EXPECT_EQ(picture.At(edge - 1, 2), bar) << c.done;
        EXPECT_EQ(picture.At(edge, 2), back) << c.done;
        EXPECT_EQ(picture.At(r - 4, 2), bar) << "the frame";
        // The percent shows on the empty part in the bar's colour.
        if (c.percent < 50) {
            EXPECT_TRUE(picture.Has(QRect(edge, 3, r - 4 - edge, kRowHeight - 6),
                                    picture.colours.progressBar))
                << c.done;
        }
        EXPECT_EQ(DownloadCellTexts(row)[kRate], "12.34");
    }

    // Uploads of 100 bytes or less show 0 % whatever was sent; a quiet upload's box is dark.
    RowPicture picture;
    UploadRowValues upload;
    upload.displayClass = CUploadConnection::kSending;
    upload.size = 100;
    upload.sent = 100;
    upload.newRate = 7;
    const CellRects cells = Layout(kNatural);
    picture.Upload(upload, cells);
    EXPECT_EQ(UploadCellTexts(upload)[kStatus], "0%");
    const int l = cells[kStatus].left();
    EXPECT_EQ(picture.At(l + 2, 2), RowPicture::Rgb(picture.colours.background));
    EXPECT_EQ(picture.At(l + 9, 2), RowPicture::Rgb(picture.colours.background));
    // 7 bytes a second shows 0.00 and a time left; 5 shows none.
    EXPECT_EQ(UploadCellTexts(upload)[kRate], "0.00");
    EXPECT_EQ(UploadCellTexts(upload)[kTimeLeft], "0:00");
    DownloadRowValues slow = Row(CDownload::kTransferring, "Transferring");
    slow.rate = 5;
    EXPECT_EQ(DownloadCellTexts(slow)[kTimeLeft], "");
    slow.rate = 7;
    EXPECT_EQ(DownloadCellTexts(slow)[kTimeLeft], "1:11");
}

// A pending message runs over the cells that follow the status column on screen, and only those.
TEST(TransferRowPainter, PendingMessagesSpanOnlyAdjacentCells) {
    const std::string message = "2_Finding sources... a long while yet";
    struct Case {
        std::vector<int> order;
        bool overRate;
        bool overTime;
    } cases[] = {
        {kNatural, true, true},
        {{0, 5, 1, 2, 3, 4, 6}, false, true},  // "K/s" moved away
        {{0, 1, 2, 3, 4, 6, 5}, true, true},   // swapped: both still follow
        {{4, 0, 1, 2, 3, 5, 6}, false, false},
    };
    for (const Case& c : cases) {
        RowPicture picture;
        const CellRects cells = Layout(c.order);
        picture.Download(Row(0, message), cells);
        const uint32_t pending = picture.colours.pending;
        EXPECT_TRUE(picture.Has(cells[kStatus], pending));
        EXPECT_EQ(picture.Has(cells[kRate], pending), c.overRate) << c.order[1];
        EXPECT_EQ(picture.Has(cells[kTimeLeft], pending), c.overTime) << c.order[1];
        // The prefix is not drawn.
        EXPECT_EQ(DownloadCellTexts(Row(0, message))[kStatus], message.substr(2));
    }
}

// The box of a download row with sources: a 9 by 9 outline, a minus, and a plus when collapsed.
TEST(TransferRowPainter, TheExpanderBoxIsDrawnPixelByPixel) {
    for (int expander : {0, 1, 2}) {
        RowPicture picture;
        DownloadRowValues row = Row(1, "Queued Locally", expander == 0 ? 2 : 1);
        row.expander = expander;
        const CellRects cells = Layout(kNatural);
        picture.Download(row, cells);
        const QRgb ink = RowPicture::Rgb(picture.colours.pmBox);
        // L = cell left - 6; the box from L + 8 to L + 16.
        const int left = cells[kFile].left() + 2;
        const int top = (kRowHeight - 9) / 2;
        std::set<std::pair<int, int>> expected;
        if (expander != 2) {
            for (int i = 0; i < 9; ++i) {
                expected.insert({left + i, top});
                expected.insert({left + i, top + 8});
                expected.insert({left, top + i});
                expected.insert({left + 8, top + i});
            }
            for (int i = 0; i < 5; ++i) expected.insert({left + 2 + i, top + 4});
            if (expander == 1)
                for (int i = 0; i < 5; ++i) expected.insert({left + 4, top + 2 + i});
        }
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < kRowHeight; ++y)
            for (int x = cells[kFile].left(); x < cells[kFile].left() + 16; ++x)
                if (picture.At(x, y) == ink) drawn.insert({x, y});
        EXPECT_EQ(drawn, expected) << expander;
    }
}

// "3 + 2 users": the count and the plus in the row's colour, the queued count in the remotely
// queued colour, the rest in the active colour; other texts in one colour.
TEST(TransferRowPainter, SourcesTextsShowTheQueuedCountApart) {
    EXPECT_EQ(SplitSourcesText("3 + 2 users"), (std::array<std::string, 3>{"3 + ", "2", " users"}));
    EXPECT_EQ(SplitSourcesText("12 + 103 users"),
              (std::array<std::string, 3>{"12 + ", "103", " users"}));
    for (const char* plain : {"ann", "1 user", "3 users", "12345 + 2 u", "3 + 2000 users", "3 +"})
        EXPECT_FALSE(SplitSourcesText(plain).has_value()) << plain;

    RowPicture picture;
    DownloadRowValues row = Row(2, "Connecting");
    row.sources = "3 + 2 users";
    row.network.clear();
    const CellRects cells = Layout(kNatural);
    picture.Download(row, cells);
    const QFontMetrics metrics(RowFont());
    const int x0 = cells[kUser].left() + 2;
    const int w1 = metrics.horizontalAdvance("3 + ");
    const int w2 = metrics.horizontalAdvance("2");
    const QRect first(x0, 0, w1, kRowHeight);
    const QRect second(x0 + w1, 0, w2, kRowHeight);
    const QRect third(x0 + w1 + w2, 0, cells[kUser].right() - (x0 + w1 + w2), kRowHeight);
    const TransferColours& c = picture.colours;
    EXPECT_TRUE(picture.Has(first, c.pending));
    EXPECT_TRUE(picture.Has(second, c.remotelyQueued));
    EXPECT_FALSE(picture.Has(second, c.pending));
    EXPECT_TRUE(picture.Has(third, c.active));
    EXPECT_FALSE(picture.Has(third, c.remotelyQueued));

    // A network that is not the peer network follows the user's name, in the row's colour.
    RowPicture other;
    DownloadRowValues nap = Row(2, "Connecting");
    nap.sources = "3 + 2 users";
    nap.network = "OpenNap1";
    other.Download(nap, cells);
    EXPECT_EQ(DownloadCellTexts(nap)[kUser], "3 + 2 users OpenNap1");
    EXPECT_FALSE(other.Has(cells[kUser], c.remotelyQueued));
    EXPECT_FALSE(other.Has(cells[kUser], c.active));
}

// Below the small-icon width + 24 pixels (counted from 6 pixels left of the cell) a download row
// shows its "File" background and nothing else.
TEST(TransferRowPainter, ATooNarrowFileColumnLeavesOnlyItsBackground) {
    for (int width : {33, 34}) {
        RowPicture picture;
        const CellRects cells = Layout(kNatural, {width, 110, 46, 136, 79, 51, 64});
        picture.Download(Row(1, "Queued Locally"), cells);
        const QRgb back = RowPicture::Rgb(picture.colours.background);
        const QRect rest(cells[kUser].left(), 0, 486, kRowHeight);
        if (width == 33) {
            EXPECT_EQ(picture.Count(cells[kFile], back), width * kRowHeight);
            EXPECT_EQ(picture.Count(rest, kUntouched), rest.width() * rest.height());
        } else {
            EXPECT_EQ(picture.Count(rest, kUntouched), 0);
        }
    }
    // A source row has no name and no box to fit: it is drawn whatever the width.
    RowPicture picture;
    const CellRects cells = Layout(kNatural, {10, 110, 46, 136, 79, 51, 64});
    picture.Download(Row(1, "Queued Locally", 0), cells);
    EXPECT_TRUE(picture.Has(cells[kUser], picture.colours.locallyQueued));
}

// A source whose connection class is above 100 writes its user text over the "Speed" cell when
// that cell follows on screen.
TEST(TransferRowPainter, UnknownSpeedsLeaveTheirCellToTheUserText) {
    RowPicture picture;
    DownloadRowValues row = Row(1, "Queued Locally", 0);
    row.sources = "a rather long user name of someone";
    row.connectionType = 9999;
    const CellRects cells = Layout(kNatural);
    picture.Download(row, cells);
    EXPECT_TRUE(picture.Has(cells[kSpeed], picture.colours.locallyQueued));
    EXPECT_EQ(DownloadCellTexts(row)[kSpeed], "");
    row.connectionType = 8;
    EXPECT_EQ(DownloadCellTexts(row)[kSpeed], "DSL");
}

}  // namespace
