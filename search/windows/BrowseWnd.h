#pragma once
// The browse window: another user's shared files as that user's network sends them, sorted by
// any column, shown once a second while they arrive, and downloadable.
#include <QTimer>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Setting.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "search/BrowseEntryList.h"
#include "search/SearchSettings.h"
#include "ui/windows/ColumnWidths.h"
#include "ui/windows/FloatWnd.h"

class QMenu;
class QPushButton;
class COwnerDataModel;
class CBrowseWnd;

inline constexpr IntSetting kBrowseSortMode{"BrowseWnd_SortMode", 0};
inline constexpr IntSetting kBrowseLastAutoFS{"BrowseWnd_LastAutoFS", 15};
inline constexpr IntSetting kBrowseLastAutoEQ{"BrowseWnd_LastAutoEQ", 10};

// The entry list: a report list over the window's array of shown entries.
class CBrowseList : public QTreeView {
    Q_OBJECT
  public:
    enum Column : int { kFile, kBytes, kTime, kBitrate, kFreq };
    static constexpr int kColumns = 5;
    // The pixels a cell leaves beside its text on the left and on the right.
    static constexpr int kInsetLeft = 2;
    static constexpr int kInsetRight = 4;
    // The columns before the user sizes them: the least widths and what the cells typically show
    // (a song's name, a partial file's bytes, an hour's length, a bitrate, a frequency).
    static constexpr std::array<ColumnDefault, kColumns> kColumnDefaults = {{
        {330, "Artist Name - Song Title.mp3"},
        {116, "49% of 12 345 678"},
        {58, "1:23:45"},
        {44, "320"},
        {46, "44100"},
    }};
    // The colours the list paints with, read from the colour store when colours load.
    enum Colour : size_t {
        kBackground = 50,
        kHighlight,
        kText,
        kIncompleteText,
        kResumableText,
        kDownloadingText,
        kDownloadingExactText,
        kColourCount
    };

    explicit CBrowseList(CBrowseWnd& owner);
    ~CBrowseList() override;

    // The stored widths and order when all ten keys are set, else the defaults.
    void LoadColumns();
    void SaveColumns();
    void LoadColors();
    uint32_t ColourRef(size_t colour) const { return m_colours[colour]; }

    int ItemCount() const;
    // The item count follows the shown entries (without scrolling); these rows are selected.
    void ShowRows(const std::vector<size_t>& selected);
    std::vector<size_t> SelectedRows() const;

    // A cell's text and colour (0x00BBGGRR) as they are painted.
    std::string CellText(size_t row, int column) const;
    uint32_t CellColour(size_t row, int column) const;
    uint32_t RowColour(size_t row) const;

  protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    const BrowseEntry* EntryAt(size_t row) const;

    CBrowseWnd& m_owner;
    COwnerDataModel* m_model;
    std::array<uint32_t, kColourCount> m_colours{};
};

class CBrowseWnd : public CFloatWnd, public IBrowseWndRole {
    Q_OBJECT
  public:
    static constexpr const char* kWindowName = "BrowseWnd";
    // Control and command ids.
    enum : int {
        kIdList = 1500,
        kIdDownload = 1501,
        kIdRefresh = 1502,
        kIdHotlist = 1503,
        kIdMessage = 1504,
        kIdWhois = 1505,
        kIdShowFullPaths = 1506,
        kIdManually = 1507,
        kIdAutoFS = 1508,
        kIdAutoEQ = 1509,
    };
    static constexpr int kTimerId = 55;
    static constexpr int kTimerMs = 1000;
    static constexpr int kStatusHeight = 17;
    // The small icons: the window's own and the three frames shown while a list arrives.
    static constexpr int kIconNormal = 396;
    static constexpr int kIconFrames[3] = {455, 456, 457};

    CBrowseWnd();
    ~CBrowseWnd() override;
    // Makes the panel manager's browse windows of this class.
    static void Register();

    // IUserWndRole
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }
    // IBrowseWndRole
    bool Create(const std::string& user, const std::string& network, uint16_t value) override;
    void StartBrowse() override;
    void AddEntry(std::unique_ptr<BrowseEntry> entry) override;
    void RedrawList() override;

    void ReloadColors() override;

    // Every command of the window and its menus.
    void OnCommand(int id);
    // Cancels the browse, empties the list and browses again.
    void Refresh();
    // Timer 55: the icon's next frame and, when entries came, the rows shown again.
    void OnTimer();
    void OnColumnClick(int column);
    // The selected rows to the transfer manager, with the resume choice or without.
    void DownloadSelected(bool withChoice);
    void SetAutoFS(uint32_t minutes);
    void SetAutoEQ(uint32_t count);

    uint32_t AutoFS() const { return m_autoFS; }
    uint32_t AutoEQ() const { return m_autoEQ; }
    uint16_t UserValue() const { return m_value; }
    const CBrowseEntryList& Entries() const { return m_entries; }
    bool Complete() const { return m_complete; }
    bool TimerActive() const { return m_timer.isActive(); }
    // The resource number of the small icon shown now.
    int IconResource() const;
    // How often the shown rows were rebuilt.
    uint64_t Rebuilds() const { return m_rebuilds; }
    CBrowseList* List() const { return m_list; }
    QPushButton* Button(int id) const;
    QMenu* AutoFSMenu() const { return m_autoFSMenu; }
    QMenu* AutoEQMenu() const { return m_autoEQMenu; }
    std::string StatusText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void LayoutControls();
    void ShowIcon();
    // The list's selection into the shown entries, the shown entries again from the list, and
    // their selection back into the list.
    void RebuildRows();
    void SaveSelection();
    void Resort();
    void Empty();
    void CancelBrowse();
    void OnDestroy();
    int LeftEdge() const;

    std::string m_user;
    std::string m_network;
    uint16_t m_value = 0;
    CBrowseEntryList m_entries;
    bool m_complete = false;
    bool m_browsing = false;
    bool m_destroyed = false;
    // 1: entries came since the last rebuild; -1: rebuilt at the last tick; 0: quiet.
    int m_updateState = 0;
    int m_frame = 0;
    uint64_t m_rebuilds = 0;
    uint32_t m_autoFS = 15;
    uint32_t m_autoEQ = 10;
    QTimer m_timer;
    CBrowseList* m_list = nullptr;
    std::array<QPushButton*, 9> m_buttons{};  // by id - 1501
    QMenu* m_autoFSMenu = nullptr;
    QMenu* m_autoEQMenu = nullptr;
};
