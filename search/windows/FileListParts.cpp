/*
 * Supplies the model, cell texts and download steps for two file lists. The model stores no cell
 * data: it keeps a row count and calls the owner's function whenever the view asks for a text. A
 * rebuilt list comes in through ShowRowCount, which resets the model and then puts the selection
 * and scroll position back. Downloads go through HandOverDownload, and ShowTransfersAfterDownload
 * is meant to follow it. Services are looked up at each call, and the code copes with absent ones.
 */
#include "search/windows/FileListParts.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>

#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/PanelManager.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferServices.h"
#include "ui/windows/QtText.h"
#include "ui/windows/RowSelection.h"

namespace {

constexpr int kTextDropped = 4140;
constexpr int kTextKept = 4141;

// The cast gives null when the service is absent or of another type, so callers test the result.
CTransferManager* Transfers() {
    return dynamic_cast<CTransferManager*>(services().transferManager);
}

}  // namespace

COwnerDataModel::COwnerDataModel(QObject* parent, std::vector<int> headerSlots,
                                 uint32_t leftColumns, CellText cell)
    : QAbstractTableModel(parent),
      m_headerSlots(std::move(headerSlots)),
      m_leftColumns(leftColumns),
      m_cell(std::move(cell)) {}

int COwnerDataModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell of this flat table, which has no children; a nonzero count here
    // would make a tree view see nested rows.
    return parent.isValid() ? 0 : m_count;
}

int COwnerDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headerSlots.size());
}

QVariant COwnerDataModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return ui::ToQString(m_cell(static_cast<size_t>(index.row()), index.column()));
}

QVariant COwnerDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount({})) return {};
    if (role == Qt::DisplayRole)
        return ui::ToQString(LangText(m_headerSlots[static_cast<size_t>(section)]));
    // Bit number section picks the side: with leftColumns 5 (binary 101), sections 0 and 2 go left
    // and section 1 right. The shift needs section to stay below 32.
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(((m_leftColumns >> section) & 1 ? Qt::AlignLeft : Qt::AlignRight) |
                                Qt::AlignVCenter);
    return {};
}

void COwnerDataModel::SetCount(int count) {
    beginResetModel();
    m_count = count;
    endResetModel();
}

void ShowRowCount(QTreeView& view, COwnerDataModel& model, int count,
                  const std::vector<size_t>& selected) {
    // Read before the reset, which can move the scroll bar. The value is put back last, and the
    // bar clamps it if the list has become shorter.
    const int top = view.verticalScrollBar()->value();
    model.SetCount(count);
    std::vector<size_t> rows;
    rows.reserve(selected.size());
    // Rows past the new end have no index to select. count must not be negative, as the cast would
    // turn it into a huge limit.
    for (size_t r : selected)
        if (r < static_cast<size_t>(count)) rows.push_back(r);
    const QItemSelection selection = ui::RowRunsSelection(model, std::move(rows));
    view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    view.verticalScrollBar()->setValue(top);
    view.viewport()->update();
}

std::vector<size_t> SelectedRowsBelow(const QTreeView& view, size_t count) {
    return ui::SelectedRowsBelow(view.selectionModel(), count);
}

std::string DroppedNote(size_t dropped, size_t limit) {
    if (dropped == 0) return {};
    // No blank is added around the numbers, so the language entries must bring their own.
    return " (" + std::to_string(dropped) + LangText(kTextDropped) + std::to_string(limit) +
           LangText(kTextKept);
}

std::string ThousandsText(uint32_t value) {
    return SeparatedNumber(value, ' ');
}

std::string BytesCellText(uint32_t size, uint32_t available) {
    if (available == size) return ThousandsText(size);
    // The + 1 keeps the divisor above zero for sizes under 100 and rounds the share down: for
    // 524288 of 1048576 it is 524288 / 10486, which shows as 49%.
    return std::to_string(available / (size / 100 + 1)) + "% of " + ThousandsText(size);
}

bool IsNoMediaTriple(uint32_t bitrate, uint32_t sampleRate, uint32_t duration) {
    return bitrate == 24 && sampleRate == 16000 && duration == 600;
}

int BitrateColourIndex(uint32_t bitrate) {
    // Integer division: 128 gives 12 and 379 gives 37, while 380 falls back to 0, the index that
    // bitrates below 10 share.
    return bitrate <= 379 ? static_cast<int>(bitrate / 10) : 0;
}

bool IsPeerNetworkText(std::string_view network) {
    return network.substr(0, 5) == "Tulgo";
}

// The transfer manager is asked first, so a running download wins over an incomplete file in the
// incoming folder. Collapsed rows pass empty path, user and network.
FileRowState GetFileRowState(const ContentHash& hash, std::string_view path, std::string_view user,
                             std::string_view network, uint32_t size, std::string_view name,
                             uint32_t available) {
    if (const CTransferManager* t = Transfers()) {
        const int state = t->GetResultDownloadState(hash, path, user, network, size);
        if (state == 1) return FileRowState::kDownloading;
        if (state == 2) return FileRowState::kDownloadingExact;
    }
    if (const IIncomingFolder* folder = services().incomingFolder;
        folder && folder->HasIncompleteFor(hash, name, size, available))
        return FileRowState::kResumable;
    return FileRowState::kPlain;
}

void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, const QColor& colour,
                  Qt::Alignment align, Qt::TextElideMode elide, int leftPad, int rightPad) {
    painter.setPen(colour);
    // The same pads reduce the measured width and the drawing rectangle, so the shortened text
    // fits between them.
    const QString shown =
        painter.fontMetrics().elidedText(text, elide, cell.width() - leftPad - rightPad);
    painter.drawText(cell.adjusted(leftPad, 0, -rightPad, 0),
                     align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Returns a reference to the one stored function so that a caller can assign it; it starts empty
// and is tested before use.
std::function<void(const DownloadArgs&, bool withChoice)>& SearchDownloadWatcher() {
    static std::function<void(const DownloadArgs&, bool)> watcher;
    return watcher;
}

void HandOverDownload(const DownloadArgs& args, bool withChoice) {
    // The watcher is told before the manager is looked up, so it sees the download even when there
    // is no manager to take it.
    if (const auto& watcher = SearchDownloadWatcher()) watcher(args, withChoice);
    CTransferManager* transfers = Transfers();
    if (!transfers) return;
    if (withChoice) {
        transfers->AddDownloadWithResumeChoice(args);
    } else {
        transfers->AddDownload(args, nullptr);
    }
}

std::string SelectFilesText(bool toResume) {
    std::string text =
        std::string(LangText(kTextNoFileSelected)) + "\r\n\r\n" + LangText(kTextSelectFilesFirst);
    if (toResume) text.append(" ").append(LangText(kTextManuallyResumeAsks));
    return text;
}

void TellSelectFiles(bool toResume) {
    AskMessage("Tulgo", SelectFilesText(toResume), ui::PromptIcon::Information,
               ui::PromptButtons::Ok);
}

void ShowTransfersAfterDownload(const BoolSetting& switchToTransfers) {
    // Without a settings store the switch counts as on.
    if (services().settings && !services().settings->Get(switchToTransfers)) return;
    auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd);
    if (panels && panels->IsTransferWndDocked()) panels->ShowTransferWnd();
}
