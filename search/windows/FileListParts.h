#pragma once
// What the result list of the search window and the entry list of the browse window share: the
// owner-data row model, the stored column layout, the texts and states of file cells, and the
// hand-over of a download to the transfer manager.
#include <QAbstractTableModel>
#include <QColor>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "core/Setting.h"
#include "core/Util.h"
#include "ui/windows/ColumnListCtrl.h"

class QHeaderView;
class QPainter;
class QTreeView;
struct DownloadArgs;

// The rows of a list that owns its data elsewhere: a row count, the header texts from the
// language table, and each cell's text from the owner.
class COwnerDataModel : public QAbstractTableModel {
  public:
    using CellText = std::function<std::string(size_t row, int column)>;
    // leftColumns: bit c set for a left-aligned header label of column c (the others right).
    COwnerDataModel(QObject* parent, std::vector<int> headerSlots, uint32_t leftColumns,
                    CellText cell);

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A new row count; the view's selection goes with the reset.
    void SetCount(int count);
    int Count() const { return m_count; }

  private:
    std::vector<int> m_headerSlots;
    uint32_t m_leftColumns;
    CellText m_cell;
    int m_count = 0;
};

// The view shows count rows, keeps its scroll position and selects exactly the given rows
// (rows at or beyond count are left out).
void ShowRowCount(QTreeView& view, COwnerDataModel& model, int count,
                  const std::vector<size_t>& selected);
// The selected rows below count, ascending.
std::vector<size_t> SelectedRowsBelow(const QTreeView& view, size_t count);

// What a status line adds after its count once the list's limit dropped entries: " (N dropped:
// no more than LIMIT are kept)"; "" while none was dropped.
std::string DroppedNote(size_t dropped, size_t limit);
// "1 048 576".
std::string ThousandsText(uint32_t value);
// The size with blanks between digit groups, or for a file held in part "49% of 1 048 576".
std::string BytesCellText(uint32_t size, uint32_t available);
// Bitrate 24, sample rate 16000 and duration 600 say that no media information is known.
bool IsNoMediaTriple(uint32_t bitrate, uint32_t sampleRate, uint32_t duration);
// The bitrate colour's index: a tenth of the bitrate up to 379, else 0.
int BitrateColourIndex(uint32_t bitrate);
// A network text of the peer network (every other is OpenNap's).
bool IsPeerNetworkText(std::string_view network);

// How a file row relates to the downloads and the incoming folder; it picks the row's colour.
enum class FileRowState { kPlain, kResumable, kDownloading, kDownloadingExact };
FileRowState GetFileRowState(const ContentHash& hash, std::string_view path, std::string_view user,
                             std::string_view network, uint32_t size, std::string_view name,
                             uint32_t available);

// One line of text in a cell, vertically centred, cut with an ellipsis where it does not fit.
void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, const QColor& colour,
                  Qt::Alignment align, Qt::TextElideMode elide, int leftPad, int rightPad);

// Every download the search and browse windows hand over passes here first (with the resume
// choice or not); the window driver prints them.
std::function<void(const DownloadArgs&, bool withChoice)>& SearchDownloadWatcher();
// To the transfer manager, with the resume choice or without.
void HandOverDownload(const DownloadArgs& args, bool withChoice);
// Download and Manually Resume... with no file selected say what they work on, in a box.
inline constexpr int kTextNoFileSelected = 8150;
inline constexpr int kTextSelectFilesFirst = 8151;
inline constexpr int kTextManuallyResumeAsks = 8152;
std::string SelectFilesText(bool toResume);
void TellSelectFiles(bool toResume);
// After a download was handed over: the transfer window comes up when the setting asks for it
// and the window is docked or absent.
void ShowTransfersAfterDownload(const BoolSetting& switchToTransfers);
