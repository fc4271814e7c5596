#pragma once
// The transfer panel ("TransferWnd"): the downloads in the upper half and the uploads in the
// lower half, each with its buttons above and a summary line below, and a splitter between the
// halves that moves when the mouse button is released. Both lists hold no rows: their item
// counts are set by ReloadLists, and each painted row is read from the transfer manager's row
// operations (the download rows mapped once per paint). Every command acts on transfers by id
// through the manager; the selections are kept by those ids across reloads.
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MenuModel.h"
#include "mainwnd/roles/TransferWndRole.h"
#include "transfers/DownloadRows.h"
#include "transfers/windows/TransferMenus.h"
#include "transfers/windows/TransferRowPainter.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/ForwardClickListCtrl.h"

class QPushButton;
class CTransferManager;
class CTransferRowsModel;

class CTransferWnd : public CDockWnd,
                     public ITransferWndRole,
                     public IListRowPainter,
                     public IListButtonDownTarget {
    Q_OBJECT
  public:
    enum Control : int {
        kIdClearComplete = 1500,
        kIdLoadIncomplete = 1501,
        kIdCancel = 1502,
        kIdClear = 1503,
        kIdRetry = 1504,
        kIdQueuing = 1505,
        kIdOpenIncoming = 1507,
        kIdUploadClearComplete = 1508,
        kIdUploadClearIncomplete = 1509,
        kIdUploadCancel = 1510,
        kIdUploadClear = 1511,
        kIdUploadQueuing = 1512,
        kIdDownloadList = 1514,
        kIdUploadList = 1515,
        kIdPurgeUsers = 1520,
        kIdOptions = 1530,
        kIdFindSourcesNow = 1531,
        kIdAutoFindSources = 1532,
        kIdAutoEnterQueue = 1533,
        kIdUploadOptions = 1540,
    };
    // At most this many selected rows are remembered and commanded.
    static constexpr size_t kMaxKeys = 2048;
    static constexpr int kDefaultTopHeight = 300;
    // Where the splitter may be released, and where it is drawn whatever is stored.
    static constexpr int kMinReleasedTop = 120;
    static constexpr int kMinShownTop = 90;
    static constexpr int kBelowSplitter = 100;
    // The paths of one delete: what the system's file operation took at most.
    static constexpr size_t kDeletePathBytes = 32760;

    CTransferWnd();
    ~CTransferWnd() override;

    // Makes it the panel manager's "TransferWnd" (WindowMakers().transferWnd).
    static void Register();

    // The panel's creation once it has its size: columns, colours, splitter and rows.
    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;
    void ReloadColors() override;
    void OnTick() override;
    void SaveLayout() override;
    void ReloadLists(bool showActiveDownloads, bool showActiveUploads) override;

    // A button's or a menu's command.
    void OnCommand(uint32_t id);

    CForwardClickListCtrl* DownloadList() const { return m_downloads; }
    CColumnListCtrl* UploadList() const { return m_uploads; }
    QPushButton* Button(int id) const;
    // The splitter as it is used (clamped to the window) and as it is stored.
    int SplitterTop() const;
    int StoredSplitterTop() const { return m_topHeight; }
    // The splitter's band, where a press starts moving it.
    QRect SplitterBand() const;
    std::string DownloadSummary() const;
    std::string UploadSummary() const;
    const transferwnd::TransferColours& Colours() const { return m_colours; }

    // The context menus as the current selections would open them.
    CMenuModel BuildDownloadMenu();
    CMenuModel BuildUploadMenu();
    // The rows a command would act on: the selected download rows' keys (row order, at most
    // kMaxKeys, no vanished rows) and the selected uploads' ids.
    std::vector<uint32_t> CollectDownloadKeys() const;
    std::vector<uint32_t> CollectUploadIds() const;
    // The cells of a row as shown ("win dump").
    std::array<std::string, transferwnd::kColumns> DownloadCells(int row) const;
    std::array<std::string, transferwnd::kColumns> UploadCells(int row) const;
    // Where a row's cells lie, by logical column, in the list's viewport.
    transferwnd::CellRects Cells(const CColumnListCtrl& list, const QRect& rowRect) const;

    // The download row key being dragged, 0 when none.
    uint32_t DragKey() const { return m_dragKey; }

    // IListRowPainter
    void BeginRows(CColumnListCtrl& list) override;
    void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                 bool selected) override;
    void EndRows(CColumnListCtrl& list) override;
    // IListButtonDownTarget: the expander box of a download row.
    int OnListButtonDown(CForwardClickListCtrl& list, Qt::KeyboardModifiers keys,
                         QPoint at) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct SelectionMemory {
        uint32_t mark = 0;
        std::vector<uint32_t> keys;
    };

    // The one transfer manager, while it exists.
    static CTransferManager* Manager();
    void LayoutControls();
    void LoadColumns(CColumnListCtrl& list, bool downloads);
    void SaveColumns();
    void OnDestroy();
    // Selection changes of the lists (ignored while reloading).
    void OnDownloadsItemChanged();
    void OnUploadsItemChanged();
    void OnDownloadsRightClick(QPoint global);
    void OnUploadsRightClick(QPoint global);
    void OnDownloadsDoubleClick();
    // The download rows of a paint, or found one by one outside a paint.
    DownloadRow RowAt(size_t row) const;
    std::vector<int> SelectedRows(const CColumnListCtrl& list) const;
    // The first selected download row for each selected key, in row order.
    transferwnd::DownloadSelection GatherDownloadSelection() const;
    void ShowButtonMenu(int buttonId, const CMenuModel& menu);
    void SetLoadIncompleteText();
    // Lists the incoming folder's incomplete files again as downloads, or says why none came.
    void LoadIncomplete();
    void RunDownloadCommand(uint32_t id);
    void RunUploadCommand(uint32_t id);
    void DeleteFiles();
    void TrimFiles();
    void OpenFiles(bool uploads);
    void ImportFiles(bool uploads);
    void LaunchFiles(bool uploads, size_t setting);
    // The files the selected rows stand for: each row's download file (uploads: the shared
    // file the library resolves), skipping rows without one.
    std::vector<std::string> SelectedFiles(bool uploads) const;
    void Report(const std::string& text) const;
    // Dragging a locally queued download to another place in the local queue.
    void BeginDrag(int row);
    void EndDrag(QPoint global);
    void CancelDrag();

    std::array<QPushButton*, 41> m_buttons{};
    CForwardClickListCtrl* m_downloads = nullptr;
    CColumnListCtrl* m_uploads = nullptr;
    CTransferRowsModel* m_downloadRows = nullptr;
    CTransferRowsModel* m_uploadRows = nullptr;
    transferwnd::TransferColours m_colours;
    bool m_created = false;
    bool m_destroyed = false;
    int m_topHeight = kDefaultTopHeight;
    bool m_splitterDrag = false;
    bool m_reloading = false;
    bool m_ticking = false;
    SelectionMemory m_downloadMemory;
    SelectionMemory m_uploadMemory;
    size_t m_knownDownloadRows = 0;
    // The AFS and AEQ values of the selection, for the two buttons' menus.
    transferwnd::TrackedValue m_afs;
    transferwnd::TrackedValue m_aeq;
    // The rows of the download list's paint in progress.
    std::optional<CDownloadRowMap> m_paintRows;
    // A press on a download row that may become a drag.
    std::optional<QPoint> m_pressAt;
    int m_pressRow = -1;
    uint32_t m_dragKey = 0;
};
