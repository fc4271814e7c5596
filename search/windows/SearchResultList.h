#pragma once
// The result list of the search window: a report list whose item count is the result model's
// row table. It paints the rows, toggles groups by their plus/minus box, sorts by the header,
// and runs the context menu's user commands and the three download commands.
#include <QTreeView>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/SearchResultModel.h"
#include "search/windows/FileListParts.h"
#include "ui/windows/ColumnWidths.h"

class CSearchWnd;

class CSearchResultList : public QTreeView {
    Q_OBJECT
  public:
    enum Column : int { kFile, kBytes, kTime, kBitrate, kFreq, kUser, kSpeed, kPing, kStatus };
    static constexpr int kColumns = 9;
    // The pixels a cell leaves beside its text on the left and on the right; the File column's
    // tree part before its text.
    static constexpr int kInsetLeft = 2;
    static constexpr int kInsetRight = 2;
    static constexpr int kTreeWidth = 19;
    // The columns before the user sizes them: the least widths and what the cells typically show
    // (a song's name, a partial file's bytes, an hour's length, a bitrate, a frequency, a user,
    // the longest link name, a ping, an OpenNap server). The File column of a wide window
    // takes what the others leave.
    static constexpr std::array<ColumnDefault, kColumns> kColumnDefaults = {{
        {189, "Artist Name - Song Title.mp3", kTreeWidth},
        {107, "49% of 12 345 678"},
        {49, "1:23:45"},
        {43, "320"},
        {41, "44100"},
        {80, "musicfan1982"},
        {47, "128K ISDN"},
        {47, "1999"},
        {87, "[Net] 192.168.1.10:8888"},
    }};
    // The plus/minus strip: from 2 pixels left of the first column's label to 19 right of it;
    // the box from 1 to 10 pixels right of it.
    static constexpr int kStripLeft = -2;
    static constexpr int kStripRight = 19;
    static constexpr int kBoxLeft = 1;
    static constexpr int kBoxRight = 10;
    // Commands of the context menu and the window's buttons.
    enum : int {
        kCmdDownload = 1600,
        kCmdManually = 1601,
        kCmdBrowse = 1602,
        kCmdHotlist = 1603,
        kCmdWhois = 1604,
        kCmdMessage = 1605,
        kCmdChat = 1606,
        kCmdDownloadGroup = 1607,
        kCmdExpand = 1610,
        kCmdCollapse = 1611,
    };
    // The first this many selected rows get a user command.
    static constexpr size_t kUserCommandRows = 10;
    static constexpr size_t kManualGroupSources = 15;

    CSearchResultList(CSearchWnd* owner, CSearchResultModel& results);
    ~CSearchResultList() override;

    // The columns from the stored layout (all eighteen keys) or the defaults.
    void LoadColumns();
    void SaveColumns(bool withSortMode);
    bool ColumnsChanged() const { return m_columnsChanged; }
    void SetColumnsChanged(bool changed) { m_columnsChanged = changed; }
    void ReloadColors();
    uint32_t ColourRef(const char* key) const;
    QColor Colour(const char* key) const;

    // The row table changed: the item count follows (without scrolling), selection restored.
    void RowsRebuilt(const std::vector<size_t>& selected);
    // Writes the list's selection into the model's selected marks.
    void SaveSelection();
    // Saves the selection, rebuilds the rows and restores it.
    void RebuildKeepingSelection();
    void Resort();

    void OnCommand(int id);
    void OnShowFullPaths();
    void OnAvailableOnTop();
    void OnColumnClick(int column);
    void DownloadSelected();
    void DownloadSelectedManually();
    void DownloadGroup();
    void ExpandSelected();
    void CollapseSelected();

    int ItemCount() const;
    int TopIndex() const;
    int RowsPerPage() const;
    // The text of one cell as it is painted; "kind" is the row's kind.
    std::string CellText(size_t row, int column) const;
    // "row" fields of the driver: the kind, then the nine cells.
    std::vector<std::string> RowFields(size_t row) const;
    std::vector<size_t> SelectedRows() const;
    // The context menu's entries for the current selection (command ids, 0 a separator).
    std::vector<int> ContextMenuCommands() const;
    // Where the first column's label starts in a row (viewport coordinates).
    int LabelLeft(int row) const;
    // 0 outside the plus/minus strip, 1 in it, 2 in its box.
    int StripHit(QPoint viewportPoint) const;
    // What a cell paints: texts one after the other, each in its colour (0x00BBGGRR).
    struct Piece {
        std::string text;
        uint32_t colour;
    };
    std::vector<Piece> CellPieces(size_t row, int column) const;
    // The row's colour of text.
    uint32_t RowTextColour(size_t row) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

  private:
    void RunUserCommand(int id);
    // Hands one source over; true when it went.
    void HandOver(const SearchResultGroup& group, const SearchResultSource& source, bool queued,
                  bool withChoice);
    enum class Mode { Selected, Manually, Group };
    void Download(Mode mode);
    void ToggleAt(size_t row);
    void PaintTreePart(QPainter& painter, const QRect& cell, SearchRowKind kind) const;

    CSearchWnd* m_owner;
    CSearchResultModel& m_results;
    COwnerDataModel* m_model;
    bool m_columnsChanged = false;
    std::vector<uint32_t> m_colourCache;
};
