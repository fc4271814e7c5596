/*
 * Turns a transfer into the texts and colours of one list row and paints them cell by cell. A row
 * passes through two stages: a read function copies what it shows out of the live transfer into a
 * plain value struct, and the text or paint functions then work from that copy. The text functions
 * and the painters take the same branches, so what is read from a cell agrees with what is drawn.
 * Reading for a drawing also clears the row's count of newly moved bytes, which is why readers of
 * plain text have to ask for the values without it.
 */
#include "transfers/windows/TransferRowPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "transfers/Download.h"
#include "transfers/DownloadRows.h"
#include "transfers/UploadConnection.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"

namespace transferwnd {
namespace {

// A cell as the drawing rules count it: right and bottom one past the last pixel.
struct Box {
    // r and b are exclusive, so a width is r - l and two cells touch on screen when the r of one
    // equals the l of the other. The widening rules below compare edges that way.
    int l = 0, t = 0, r = 0, b = 0;
    static Box Of(const QRect& rect) {
        // QRect::right() is left + width - 1, so the edges are computed from the size instead: a
        // cell at 10 that is 5 wide gives l 10 and r 15.
        return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    }
    QRect Rect() const { return QRect(l, t, std::max(0, r - l), std::max(0, b - t)); }
};

constexpr int kInsetLeft = 2;
constexpr int kInsetRight = 4;
// The default column widths reserve kCellInsets for both sides together. This stops the build when
// the insets drawn here and the room reserved there drift apart.
static_assert(kInsetLeft + kInsetRight == kCellInsets);
// A download's name: from 16 pixels right of its cell's left edge to 4 from its right edge.
constexpr int kNameLeft = 16;
static_assert(kNameLeft + kInsetRight == kDownloadNameIndent + kCellInsets);
constexpr uint32_t kRateSeconds = 15;

// Without a colour store, or for a key it lacks, the result is 0, which is black.
uint32_t Colour(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

void Fill(QPainter& p, const Box& box, uint32_t colour) {
    if (box.r > box.l && box.b > box.t) p.fillRect(box.Rect(), ui::ToQColor(colour));
}

// kEnd shortens a text that is too wide with an ellipsis. kNone draws it whole and lets the box
// cut it off, as for speed names and the pieces of the sources text.
enum class Ellipsis { kEnd, kNone };

// Single line, vertically centred, no mnemonics; clipped to the box.
void Text(QPainter& p, const Box& box, const std::string& text, uint32_t colour,
          Qt::Alignment align = Qt::AlignLeft, Ellipsis ellipsis = Ellipsis::kEnd) {
    const QRect rect = box.Rect();
    if (rect.width() <= 0 || text.empty()) return;
    QString shown = ui::ToQString(text);
    if (ellipsis == Ellipsis::kEnd)
        shown = p.fontMetrics().elidedText(shown, Qt::ElideRight, rect.width());
    p.setPen(ui::ToQColor(colour));
    p.drawText(rect, align.toInt() | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

Box Inset(Box box) {
    box.l += kInsetLeft;
    box.r -= kInsetRight;
    return box;
}

std::string BytesText(uint64_t done, uint64_t size) {
    return SeparatedNumber(done) + " of " + SeparatedNumber(size);
}

std::string RateText(uint32_t rate) {
    // The rate is in bytes per second and shown in thousands with two decimals, cut and not
    // rounded: 1234567 gives 1234 and 123456 % 100 = 56, so "1234.56".
    char text[32];
    std::snprintf(text, sizeof text, "%d.%.2d", static_cast<int>(rate / 1000),
                  static_cast<int>((rate / 10) % 100));
    return text;
}

std::string TimeLeftText(uint64_t done, uint64_t size, uint32_t rate) {
    // At 5 bytes per second or less no time is shown, which also keeps a zero rate out of the
    // division below. With 1,000,000 bytes left at 5,000 a second, FormatDuration gets 200.
    if (rate <= 5) return {};
    // More bytes done than the size says counts as nothing left, instead of wrapping round in the
    // unsigned subtraction.
    const uint64_t left = size > done ? size - done : 0;
    return FormatDuration(static_cast<uint32_t>(std::min<uint64_t>(left / rate, UINT32_MAX)));
}

bool IsPeerNetwork(const std::string& network) {
    return network.compare(0, 5, "Tulgo") == 0;
}

// A status text's class prefix: a digit and an underscore.
bool HasPrefix(const std::string& text, char lowest, char highest) {
    return text.size() >= 2 && text[0] >= lowest && text[0] <= highest && text[1] == '_';
}

// The network is appended when there is one and it is not a peer network. PaintDownloadRow tests
// the same condition to choose between this text and the coloured pieces.
std::string DownloadUserText(const DownloadRowValues& row) {
    if (!row.network.empty() && !IsPeerNetwork(row.network)) return row.sources + " " + row.network;
    return row.sources;
}

std::string UploadUserText(const UploadRowValues& row) {
    return IsPeerNetwork(row.network) ? row.user : row.user + " " + row.network;
}

// A connection type of 100 or more has no speed text. Above 100, PaintDownloadRow lets the user
// cell take over the speed cell's room.
bool ShowsSpeed(const DownloadRowValues& row) {
    return row.kind != DownloadRow::kExpandedRow && !row.sources.empty() &&
           row.connectionType < 100;
}

// Types 0 to 10 have an entry each. A higher one falls back to entry 0, which keeps the index
// inside the 11 entries.
uint32_t SpeedColour(const TransferColours& c, uint16_t connectionType) {
    return c.speed[connectionType <= 10 ? connectionType : 0];
}

// The state picks the colour. A state without a case of its own is judged by its text: the prefix
// 0_ or 1_ gives busyQueuable, anything else stopped.
uint32_t DownloadRowColour(const TransferColours& c, const DownloadRowValues& row) {
    switch (row.state) {
        case CDownload::kQueuedLocally:
            return c.locallyQueued;
        case CDownload::kInProgress:
            return c.pending;
        case CDownload::kWaiting:
            return c.remotelyQueued;
        case CDownload::kTransferring:
            return c.active;
        case CDownload::kComplete:
            return c.complete;
        default:
            return row.stateText && HasPrefix(*row.stateText, '0', '1') ? c.busyQueuable
                                                                        : c.stopped;
    }
}

uint32_t UploadRowColour(const TransferColours& c, int displayClass) {
    switch (displayClass) {
        case CUploadConnection::kWaiting:
            return c.pending;
        case CUploadConnection::kClassQueued:
            return c.uploadQueued;
        case CUploadConnection::kSending:
            return c.active;
        case CUploadConnection::kComplete:
            return c.complete;
        default:
            return c.stopped;
    }
}

// The status cell runs over "K/s" and "Time Left" where they follow it on screen.
Box Widened(const CellRects& cells) {
    Box status = Box::Of(cells[kStatus]);
    const Box rate = Box::Of(cells[kRate]);
    const Box time = Box::Of(cells[kTimeLeft]);
    // The rate is tested twice so that both orders on screen work. With Status, K/s, Time Left the
    // first two tests widen the cell; with Status, Time Left, K/s the last two do. A column that
    // does not touch the growing cell is left out.
    if (status.r == rate.l) status.r = rate.r;
    if (status.r == time.l) status.r = time.r;
    if (status.r == rate.l) status.r = rate.r;
    return status;
}

// The caller passes a left six pixels before the cell, so the box covers cell.l + 2 to cell.l +
// 10. CTransferWnd::OnListButtonDown tests clicks against the same nine by nine pixels and has to
// change together with this.
void PaintExpander(QPainter& p, int left, const Box& cell, bool collapsed, uint32_t colour) {
    const QColor ink = ui::ToQColor(colour);
    const int y0 = cell.t + (cell.b - cell.t - 9) / 2;
    // The outline: columns left + 8 to left + 16, nine rows.
    p.fillRect(left + 8, y0, 9, 1, ink);
    p.fillRect(left + 8, y0 + 8, 9, 1, ink);
    p.fillRect(left + 8, y0, 1, 9, ink);
    p.fillRect(left + 16, y0, 1, 9, ink);
    p.fillRect(left + 10, y0 + 4, 5, 1, ink);
    // The horizontal stroke alone reads as a minus; this vertical one turns it into the plus of a
    // collapsed row.
    if (collapsed) p.fillRect(left + 12, y0 + 2, 1, 5, ink);
}

// The bar of a transferring row; the percent reads in contrast on both of its parts.
void PaintProgress(QPainter& p, const TransferColours& c, const Box& cell, uint64_t done,
                   uint64_t size, bool arrived) {
    const int l = cell.l, t = cell.t, r = cell.r, b = cell.b;
    // Six pixel columns at the left light up when bytes moved since the last drawing and return to
    // the background colour otherwise.
    Fill(p, {l, t + 1, l + 6, b - 1}, arrived ? c.progressBar : c.background);
    const Box bar{l + 8, t + 1, r - 3, b - 1};
    Fill(p, bar, c.progressBar);
    // The clamp holds the geometry inside the bar; the text below shows the percentage without it.
    const int percent = std::clamp(ProgressPercent(done, size), 0, 100);
    // The bar is filled whole and the part not yet done is then cut out of its inside, leaving a
    // one pixel frame. In a cell from 0 to 79 the inside runs from 9 to 75, so 50 percent puts the
    // cut at 9 + 66 * 50 / 100 = 42.
    const Box empty{(l + 9) + ((r - 4) - (l + 9)) * percent / 100, t + 2, r - 4, b - 2};
    Fill(p, empty, c.background);
    if (bar.r <= bar.l) return;
    const QString text = QString::number(ProgressPercent(done, size)) + QLatin1Char('%');
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    p.setPen(ui::ToQColor(c.background));
    p.drawText(bar.Rect(), flags, text);
    // The same text is drawn once more in the same place, clipped to the part not done and in the
    // bar's colour, so a digit across the edge changes colour in its middle. save and restore keep
    // the clip away from the cells drawn later.
    if (empty.r > empty.l && empty.b > empty.t) {
        p.save();
        p.setClipRect(empty.Rect());
        p.setPen(ui::ToQColor(c.progressBar));
        p.drawText(bar.Rect(), flags, text);
        p.restore();
    }
}

// The pieces one after the other, each as wide as its text and never past the cell.
void PaintPieces(QPainter& p, Box box, const std::array<std::string, 3>& pieces,
                 const std::array<uint32_t, 3>& colours) {
    // right keeps the cell's own edge, because box.r moves to the end of each piece in turn.
    const int right = box.r;
    for (size_t i = 0; i < pieces.size() && box.l < right; ++i) {
        const int width = p.fontMetrics().horizontalAdvance(ui::ToQString(pieces[i]));
        box.r = std::min(right, box.l + width);
        Text(p, box, pieces[i], colours[i], Qt::AlignLeft, Ellipsis::kNone);
        box.l = box.r;
    }
}

}  // namespace

TransferColours TransferColours::Read() {
    TransferColours c;
    c.background = Colour("TransferWnd_Background");
    c.highlight = Colour("TransferWnd_Highlight");
    c.progressBar = Colour("TransferWnd_ProgressBar");
    c.pmBox = Colour("TransferWnd_PMBox");
    c.stopped = Colour("TransferWnd_StoppedText");
    c.pending = Colour("TransferWnd_PendingText");
    c.active = Colour("TransferWnd_ActiveText");
    c.complete = Colour("TransferWnd_CompleteText");
    c.locallyQueued = Colour("TransferWnd_LocallyQueuedText");
    c.remotelyQueued = Colour("TransferWnd_RemotelyQueuedText");
    c.busyQueuable = Colour("TransferWnd_BusyQueuableText");
    c.uploadQueued = Colour("TransferWnd_UploadQueuedText");
    for (size_t k = 0; k < c.speed.size(); ++k)
        c.speed[k] = Colour(("TransferWnd_ColorSpeed[" + std::to_string(k) + "]").c_str());
    return c;
}

DownloadRowValues ReadDownloadRow(const DownloadRow& row, bool takeActivity) {
    DownloadRowValues v;
    v.stateText = row.StateText();
    if (!v.stateText) return v;
    v.kind = row.GetKind();
    v.expander = row.GetExpander();
    v.state = row.State();
    v.sources = row.SourcesText();
    v.network = row.Network();
    v.fileName = row.FileName();
    v.connectionType = row.ConnectionType();
    v.bytesDone = row.BytesDone();
    v.size = row.Size();
    v.rate = row.Rate(kRateSeconds);
    // Taking the count clears it. If the text functions took it too, the activity mark would go
    // out before a drawing had shown the bytes.
    if (takeActivity && v.state == CDownload::kTransferring && v.kind != DownloadRow::kSourceRow)
        v.arrived = row.TakeByteCount(true) != 0;
    return v;
}

UploadRowValues ReadUploadRow(CUploadConnection* upload, bool takeActivity) {
    UploadRowValues v;
    if (!upload) return v;
    v.displayClass = upload->GetDisplayClass();
    v.fileName = GetPathFileName(upload->Path());
    v.user = upload->User();
    v.network = upload->Network();
    v.statusText = upload->RowText();
    v.connectionType = upload->ConnectionType();
    v.sent = upload->FileBytesSent();
    v.size = upload->FileSize();
    v.rate = upload->GetRate(kRateSeconds, false);
    v.newRate = upload->GetRate(kRateSeconds, true);
    if (takeActivity && v.displayClass == CUploadConnection::kSending)
        v.arrived = upload->TakeRedrawBytes() != 0;
    return v;
}

std::optional<std::array<std::string, 3>> SplitSourcesText(const std::string& text) {
    // Cuts by position: a plus sign at index 1 to 4, then a blank that leaves one to three
    // characters between. "2 + 13 users" has its plus at 2 and the blank at 6, which gives "2 + ",
    // "13" and " users". The three pieces joined are the whole text again.
    if (text.size() < 7) return std::nullopt;
    size_t plus = 0;
    for (size_t k = 1; k <= 4 && !plus; ++k)
        if (text[k] == '+') plus = k;
    if (!plus) return std::nullopt;
    size_t blank = 0;
    for (size_t at = plus + 3; at <= plus + 5 && !blank; ++at)
        if (at < text.size() && text[at] == ' ') blank = at;
    if (!blank) return std::nullopt;
    return std::array<std::string, 3>{text.substr(0, plus + 2),
                                      text.substr(plus + 2, blank - plus - 2), text.substr(blank)};
}

int ProgressPercent(uint64_t done, uint64_t size) {
    // The + 1 avoids a division by zero for sizes under 100 and keeps the result at 99 or less as
    // long as done does not exceed size. 5,000,000 of 10,000,000 gives 5,000,000 / 100,001 = 49.
    if (size == 0) return 0;
    return static_cast<int>(std::min<uint64_t>(done / (size / 100 + 1), INT32_MAX));
}

std::array<std::string, kColumns> DownloadCellTexts(const DownloadRowValues& row) {
    std::array<std::string, kColumns> cells;
    if (!row.stateText) return cells;
    const bool own = row.kind != DownloadRow::kSourceRow;
    if (own) cells[kFile] = CleanIncompleteName(row.fileName);
    cells[kUser] = DownloadUserText(row);
    if (ShowsSpeed(row)) cells[kSpeed] = FormatConnectionType(row.connectionType);
    if (own) cells[kBytes] = BytesText(row.bytesDone, row.size);
    const std::string& text = *row.stateText;
    // This test comes before the state, here and in PaintDownloadRow: a text with the prefix 2_
    // takes the place of percentage, rate and time even while the row is transferring.
    if (HasPrefix(text, '2', '2')) {
        cells[kStatus] = text.substr(2);
    } else if (row.state != CDownload::kTransferring) {
        cells[kStatus] = HasPrefix(text, '0', '6') ? text.substr(2) : text;
    } else {
        if (own) cells[kStatus] = std::to_string(ProgressPercent(row.bytesDone, row.size)) + "%";
        cells[kRate] = RateText(row.rate);
        if (own) cells[kTimeLeft] = TimeLeftText(row.bytesDone, row.size, row.rate);
    }
    return cells;
}

std::array<std::string, kColumns> UploadCellTexts(const UploadRowValues& row) {
    std::array<std::string, kColumns> cells;
    cells[kFile] = CleanIncompleteName(row.fileName);
    cells[kUser] = UploadUserText(row);
    cells[kSpeed] = FormatConnectionType(row.connectionType);
    cells[kBytes] = BytesText(row.sent, row.size);
    if (row.displayClass == CUploadConnection::kSending) {
        // A file of 100 bytes or less reads 0%. PaintUploadRow passes 0 bytes done for it, so the
        // bar agrees with this text.
        cells[kStatus] =
            std::to_string(row.size > 100 ? ProgressPercent(row.sent, row.size) : 0) + "%";
        cells[kRate] = RateText(row.rate);
        cells[kTimeLeft] = TimeLeftText(row.sent, row.size, row.newRate);
    } else {
        cells[kStatus] = row.statusText;
    }
    return cells;
}

void PaintDownloadRow(QPainter& p, const TransferColours& c, const CellRects& cells,
                      const DownloadRowValues& row, bool selected, int smallIconWidth) {
    if (!row.stateText) return;
    const std::string& text = *row.stateText;
    const uint32_t back = selected ? c.highlight : c.background;
    uint32_t colour = DownloadRowColour(c, row);
    const bool own = row.kind != DownloadRow::kSourceRow;

    const Box file = Box::Of(cells[kFile]);
    Fill(p, file, back);
    if (own) {
        const int left = file.l - 6;
        // With a small icon width of 16 the row ends here when the file cell is narrower than 34
        // pixels, since its width + 6 is then under 40. Source rows skip the test and draw their
        // other cells.
        if (file.r - left < smallIconWidth + 24) return;
        if (row.expander != DownloadRow::kNoExpander)
            PaintExpander(p, left, file, row.expander == DownloadRow::kCollapsed, c.pmBox);
        Text(p, {file.l + kNameLeft, file.t, file.r - kInsetRight, file.b},
             CleanIncompleteName(row.fileName), colour);
    }

    Box user = Box::Of(cells[kUser]);
    Box speed = Box::Of(cells[kSpeed]);
    // The user cell grows over a speed cell that follows it directly. The speed box is then
    // emptied, so that its fill further down does not wipe out the end of the user text.
    if (speed.l == user.r && row.connectionType > 100) {
        user.r = speed.r;
        speed.r = speed.l;
    }
    Fill(p, user, back);
    if (!row.network.empty() && !IsPeerNetwork(row.network)) {
        Text(p, Inset(user), DownloadUserText(row), colour);
    } else if (const auto pieces = SplitSourcesText(row.sources)) {
        PaintPieces(p, Inset(user), *pieces, {colour, c.remotelyQueued, c.active});
    } else {
        Text(p, Inset(user), row.sources, colour);
    }

    Fill(p, speed, back);
    if (ShowsSpeed(row))
        Text(p, Inset(speed), FormatConnectionType(row.connectionType),
             SpeedColour(c, row.connectionType), Qt::AlignLeft, Ellipsis::kNone);

    const Box bytes = Box::Of(cells[kBytes]);
    Fill(p, bytes, back);
    if (own) Text(p, Inset(bytes), BytesText(row.bytesDone, row.size), colour);

    // The status may be widened over the rate and the time, so both ways out with a widened status
    // return before those two cells are painted.
    if (HasPrefix(text, '2', '2')) {
        const Box status = Widened(cells);
        Fill(p, status, back);
        Text(p, Inset(status), text.substr(2), c.pending);
        return;
    }
    if (row.state != CDownload::kTransferring) {
        const Box status = Widened(cells);
        Fill(p, status, back);
        Text(p, Inset(status), HasPrefix(text, '0', '6') ? text.substr(2) : text, colour);
        return;
    }
    const Box status = Box::Of(cells[kStatus]);
    Fill(p, status, back);
    if (own) {
        PaintProgress(p, c, status, row.bytesDone, row.size, row.arrived);
        colour = c.active;
    }
    const Box rate = Box::Of(cells[kRate]);
    Fill(p, rate, back);
    Text(p, Inset(rate), RateText(row.rate), colour, Qt::AlignRight);
    const Box time = Box::Of(cells[kTimeLeft]);
    Fill(p, time, back);
    if (own)
        Text(p, Inset(time), TimeLeftText(row.bytesDone, row.size, row.rate), colour,
             Qt::AlignRight);
}

void PaintUploadRow(QPainter& p, const TransferColours& c, const CellRects& cells,
                    const UploadRowValues& row, bool selected) {
    const uint32_t back = selected ? c.highlight : c.background;
    const uint32_t colour = UploadRowColour(c, row.displayClass);
    const std::array<std::string, kColumns> texts = UploadCellTexts(row);
    // These three share the row's colour and are shortened with an ellipsis; the speed below has
    // its own colour and is cut off instead.
    for (int column : {kFile, kUser, kBytes}) {
        const Box cell = Box::Of(cells[column]);
        Fill(p, cell, back);
        Text(p, Inset(cell), texts[column], colour);
    }
    const Box speed = Box::Of(cells[kSpeed]);
    Fill(p, speed, back);
    Text(p, Inset(speed), texts[kSpeed], SpeedColour(c, row.connectionType), Qt::AlignLeft,
         Ellipsis::kNone);

    if (row.displayClass != CUploadConnection::kSending) {
        const Box status = Widened(cells);
        Fill(p, status, back);
        Text(p, Inset(status), row.statusText, colour);
        return;
    }
    const Box status = Box::Of(cells[kStatus]);
    Fill(p, status, back);
    PaintProgress(p, c, status, row.size > 100 ? row.sent : 0, row.size, row.arrived);
    for (int column : {kRate, kTimeLeft}) {
        const Box cell = Box::Of(cells[column]);
        Fill(p, cell, back);
        Text(p, Inset(cell), texts[column], c.active, Qt::AlignRight);
    }
}

}  // namespace transferwnd
