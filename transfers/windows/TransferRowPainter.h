#pragma once
// How the transfer window draws one row of either list, from the row's values and the cells'
// rectangles (in logical column order, whatever order the header shows them in). The cells are
// drawn in logical order; a cell may run over the one that follows it on screen, and a row may
// end early, so a row is drawn as a whole.
#include <QRect>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/windows/ColumnWidths.h"

class QPainter;
class DownloadRow;
class CUploadConnection;

namespace transferwnd {

inline constexpr int kColumns = 7;
enum Column : int { kFile, kUser, kSpeed, kBytes, kStatus, kRate, kTimeLeft };
using CellRects = std::array<QRect, kColumns>;

// The pixels a cell leaves beside its text, both sides together; a download's name has the
// expander's room before it as well.
inline constexpr int kCellInsets = 6;
inline constexpr int kDownloadNameIndent = 14;
// The lists' columns before the user sizes them: the least widths and what the cells typically
// show (a song's name, a segmented download's sources with both options, the longest link
// name, a large file's progress, a transfer's percentage, rate and time left). The file column
// takes the window's width instead of its least one.
inline constexpr std::array<ColumnDefault, kColumns> kDownloadColumns = {{
    {0, "Artist Name - Song Title.mp3", kDownloadNameIndent},
    {110, "1 user  -  15m  -  10"},
    {46, "128K ISDN"},
    {136, "12,345,678 of 98,765,432"},
    {79, "100%"},
    {51, "1234.56"},
    {64, "1:23:45"},
}};
inline constexpr std::array<ColumnDefault, kColumns> kUploadColumns = {{
    {0, "Artist Name - Song Title.mp3"},
    {110, "musicfan1982"},
    {46, "128K ISDN"},
    {136, "12,345,678 of 98,765,432"},
    {79, "100%"},
    {51, "1234.56"},
    {64, "1:23:45"},
}};

// The window's colours (0x00BBGGRR), as the colour store holds them.
struct TransferColours {
    uint32_t background = 0;
    uint32_t highlight = 0;
    uint32_t progressBar = 0;
    uint32_t pmBox = 0;
    uint32_t stopped = 0;
    uint32_t pending = 0;
    uint32_t active = 0;
    uint32_t complete = 0;
    uint32_t locallyQueued = 0;
    uint32_t remotelyQueued = 0;
    uint32_t busyQueuable = 0;
    uint32_t uploadQueued = 0;
    std::array<uint32_t, 11> speed{};

    // Every key with 0 where the store has none.
    static TransferColours Read();
};

// What a download row shows.
struct DownloadRowValues {
    int kind = 0;      // DownloadRow::Kind
    int expander = 0;  // DownloadRow::Expander
    int state = 0;
    std::optional<std::string> stateText;  // none: the row is past the end and not drawn
    std::string sources;
    std::string network;
    std::string fileName;
    uint16_t connectionType = 0;
    uint64_t bytesDone = 0;
    uint64_t size = 0;
    uint32_t rate = 0;     // bytes per second over 15 seconds
    bool arrived = false;  // bytes came in since the row was last drawn
};

// What an upload row shows; an index past the uploads leaves it empty (drawn stopped).
struct UploadRowValues {
    int displayClass = 0;
    std::string fileName;
    std::string user;
    std::string network;
    std::string statusText;
    uint16_t connectionType = 0;
    uint64_t sent = 0;
    uint64_t size = 0;
    uint32_t rate = 0;     // all bytes sent, 15 seconds
    uint32_t newRate = 0;  // bytes beyond the high mark, 15 seconds
    bool arrived = false;  // bytes went out since the row was last drawn
};

// The values of a row. With takeActivity the row's count of bytes since its last drawing is
// read and cleared where a progress bar shows it.
DownloadRowValues ReadDownloadRow(const DownloadRow& row, bool takeActivity);
UploadRowValues ReadUploadRow(CUploadConnection* upload, bool takeActivity);

// The cells' texts as the rows show them, prefix codes and colours aside ("win dump").
std::array<std::string, kColumns> DownloadCellTexts(const DownloadRowValues& row);
std::array<std::string, kColumns> UploadCellTexts(const UploadRowValues& row);

// The "User  -  AFS  -  AEQ" text cut into its three coloured pieces: the transferring count
// and the plus sign, the queued count, the rest. None when the text has no such shape.
std::optional<std::array<std::string, 3>> SplitSourcesText(const std::string& text);
// Percent of a progress bar: done / (size / 100 + 1), 0 for an empty size.
int ProgressPercent(uint64_t done, uint64_t size);

// Draws a row. smallIconWidth: below it + 24 pixels of "File" a download row draws nothing but
// that cell's background.
void PaintDownloadRow(QPainter& painter, const TransferColours& colours, const CellRects& cells,
                      const DownloadRowValues& row, bool selected, int smallIconWidth);
void PaintUploadRow(QPainter& painter, const TransferColours& colours, const CellRects& cells,
                    const UploadRowValues& row, bool selected);

}  // namespace transferwnd
