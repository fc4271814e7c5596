/*
 * Implements the library's list views, which differ mainly in their columns and in which items of
 * a core component they let through. Each Create goes through CreateOn, which binds the view to
 * the component and loads the colours, and then adds columns and watched properties. FilterItem
 * decides by the item's order value, so one "Library" component feeds several lists with different
 * rows. Commands arrive at OnOwnCommand, and changes to the library go out as row commands or as a
 * folder request written to a property. Column positions matter, since the FitColumns overrides
 * address the header by index.
 */
#include "library/windows/LibraryLists.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>

#include "core/AppCore.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "core/Services.h"
#include "library/DeleteFileEntry.h"
#include "library/LibraryCommands.h"
#include "library/LibraryFolderRequest.h"
#include "platform/Mounts.h"
#include "ui/ColorMaster.h"
#include "ui/ListViewIds.h"

namespace {

constexpr int kLeft = CStdListView::kFormatLeft;
constexpr int kRight = CStdListView::kFormatRight;
constexpr int kCentre = CStdListView::kFormatCentre;
constexpr size_t kMostMarked = 1000;

// Gives 0 both without a colour store and, as the default handed to GetColor, for a key the store
// lacks.
uint32_t StoredColour(const std::string& key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

// Null when the root offers no child lookup or has no child of that name; callers have to test for
// it.
ItemPtr<IObject> CoreComponent(const char* name) {
    ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(GetRootItem());
    ItemPtr<IObject> found;
    if (!lookup || lookup->FindChild(name, found.Out()) < 0) return nullptr;
    return found;
}

// An item that answers no order matches nothing, so the lists that filter through this leave it
// out.
bool OrderIs(IObject* item, uint32_t wanted) {
    uint32_t order = 0;
    return CLibraryList::ItemOrder(item, &order) && order == wanted;
}

}  // namespace

// The slot numbers are a contract with the drawing code: a colour moved to another slot here has
// to move there too.
void LoadLibraryListColors(CStdListView& list) {
    auto& palette = list.Colours();
    const uint32_t background = StoredColour("SharedFilesWnd_Background");
    palette[0] = palette[1] = background;
    palette[16] = StoredColour("SharedFilesWnd_Text");
    palette[2] = StoredColour("SharedFilesWnd_Highlight");
    // The tree's box, its sign (which would not show on a dark background as black) and the
    // second colour of a folder's row text.
    palette[3] = palette[4] = palette[17] = StoredColour("SharedFilesWnd_PMBox");
    palette[5] = StoredColour("SharedFilesWnd_PMTrail");
    palette[18] = StoredColour("SharedFilesWnd_IncompleteText");
    // Two runs of 32 slots: key "[0]" goes to 192 and 224, and "[31]" to 223 and 255. The palette
    // therefore needs at least 256 entries.
    for (size_t i = 0; i < 32; ++i) {
        const std::string n = std::string("[").append(std::to_string(i)).append("]");
        palette[192 + i] = StoredColour("SharedFilesWnd_ColorVBitrate" + n);
        palette[224 + i] = StoredColour("SharedFilesWnd_ColorBitrate" + n);
    }
    list.viewport()->update();
}

// ---- the base --------------------------------------------------------------------------

CLibraryList::CLibraryList(bool colours) : m_colours(colours) {}
CLibraryList::~CLibraryList() = default;

// The colours are loaded only after the view exists on its component. On false, the caller adds no
// columns.
bool CLibraryList::CreateOn(const char* component, int controlId, QWidget* parent) {
    ItemPtr<IObject> root = CoreComponent(component);
    if (!root || !Create(root.Get(), controlId, parent)) return false;
    if (m_colours) LoadLibraryListColors(*this);
    return true;
}

// The value in order is meaningful only when this returns true.
bool CLibraryList::ItemOrder(IObject* item, uint32_t* order) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    return props && props->GetValue(PROP_ORDER, order) >= 0;
}

// A list made with colours off keeps its own palette when the colour store changes.
void CLibraryList::OnColorsChanged() {
    if (m_colours) LoadLibraryListColors(*this);
}

void CLibraryList::resizeEvent(QResizeEvent* event) {
    CStdListView::resizeEvent(event);
    const int width = event->size().width();
    // Leaves 4 pixels spare, so a view 300 wide fits its columns into 296. At 5 or less the width
    // is passed as it is, which keeps it from going negative.
    FitColumns(width > 5 ? width - 4 : width);
}

// ---- the library panel's tree ----------------------------------------------------------

CSharedFilesList::CSharedFilesList() {
    viewKind = kViewLibraryTree;
}

// One flag for the whole process, shared by all instances. It is returned by reference, so a
// caller can set or clear it.
bool& CSharedFilesList::EmptyCheckDone() {
    static bool done = false;
    return done;
}

bool CSharedFilesList::Create(QWidget* parent) {
    if (!CreateOn("Library", kControlId, parent)) return false;
    AddColumn({COL_NAME, COL_NAME_SORT, false}, 386, kLeft, "Name");
    AddColumn({COL_SHARED, COL_SHARED_SORT, false}, 47, kCentre, "Shared");
    // The typical texts: a film's size, length, bitrates, codecs and picture with its sound.
    AddColumn({COL_BYTES, COL_BYTES_SORT, true}, 105, kRight, "Bytes", "123 456 789");
    AddColumn({COL_DURATION, COL_DURATION_SORT, true}, 60, kRight, "Duration", "1:23:45");
    AddColumn({COL_BITRATE, COL_BITRATE_SORT, true}, 69, kRight, "Bitrate", "1500 / 128");
    AddColumn({COL_COMPRESSION, COL_COMPRESSION_SORT, false}, 97, kRight, "Compression",
              "MP43 / MPG1-L3");
    AddColumn({COL_RESOLUTION, COL_RESOLUTION_SORT, true}, 97, kRight, "Resolution / Freq",
              "640x480 / 44100");
    WatchProperty(PROP_NAME);
    WatchProperty(PROP_FLAGS);
    // Both loops rely on the numeric order of the property ids: whatever lies between the two ends
    // is watched, and an id moved outside the range no longer is.
    for (uint32_t id = PROP_SIZE_HI; id <= PROP_VIDEO_KBPS; ++id) WatchProperty(id);
    for (uint32_t id = PROP_SCAN_QUEUED; id <= PROP_SUM_SCAN_ACTIVE; ++id) WatchProperty(id);
    BindKey(0x71, {kCmdRename, kPostDirectly});  // F2
    SetDisplayTextId(COL_NAME);
    // Once the panel is up.
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(kCmdEmptyLibraryCheck); }, Qt::QueuedConnection);
    return true;
}

// Works by exclusion, unlike the other lists: an item with properties but no order is shown, as is
// one with an order not named here. A new kind of item thus appears in the tree unless it is added
// to this test.
bool CSharedFilesList::FilterItem(IObject* item) {
    uint32_t order = 0;
    if (!QueryPtr<IItemProperties>(item)) return false;
    if (!ItemOrder(item, &order)) return true;
    return order != kOrderRemoved && order != kOrderPending && order != kOrderDisabled &&
           order != kOrderFiletype;
}

// True means the command was dealt with here; false leaves it to the caller.
bool CSharedFilesList::OnOwnCommand(uint32_t id) {
    if (id == kCmdAddFolder) {
        if (IWindowHost* host = services().mainWindowHost)
            host->OpenNamedWindow("LibraryAddFolder", "");
        return true;
    }
    if (id == kCmdEmptyLibraryCheck) {
        CheckEmptyLibrary();
        return true;
    }
    return false;
}

void CSharedFilesList::CheckEmptyLibrary() {
    if (EmptyCheckDone()) return;
    // Set before the library is looked at, so the one chance is used up even when the library is
    // missing or its count can't be read.
    EmptyCheckDone() = true;
    ItemPtr<IObject> library = CoreComponent("Library");
    if (!library) {
        hide();
        return;
    }
    // Starts at 1 and goes back to 1 on a failed read: an unknown count must not pass for an empty
    // library and open the prompt.
    uint32_t count = 1;
    if (ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(library.Get()))
        if (props->GetValue(PROP_LIB_COUNT, &count) < 0) count = 1;
    if (count == 0) {
        if (IWindowHost* host = services().mainWindowHost) host->OpenNamedWindow("LibEmpty", "");
    }
}

// ---- filetype lists --------------------------------------------------------------------

CFiletypeIncludeList::CFiletypeIncludeList() {
    viewKind = kViewFiletypeInclude;
    autoSort = false;
}

bool CFiletypeIncludeList::Create(int controlId, QWidget* parent) {
    if (!CreateOn("Library", controlId, parent)) return false;
    // FitColumns addresses these as 0, 1 and 2, so a column added or moved here has to be followed
    // there.
    AddColumn({COL_INCLUDE, COL_INCLUDE_VALUE, false}, 50, kCentre, "Include");
    AddColumn({COL_NAME_PLAIN, COL_NAME_SORT, false}, 150, kLeft, "Name");
    AddColumn({COL_SHARE, COL_SHARE_VALUE, false}, 50, kCentre, "Share");
    WatchProperty(PROP_NAME);
    return true;
}

bool CFiletypeIncludeList::FilterItem(IObject* item) {
    return OrderIs(item, kOrderFiletype);
}

// The two box columns get their fitted widths and the name takes the rest less 2 pixels. With w =
// 400 and 50 for each box column, the name gets 298. The lower bound of 0 covers a view narrower
// than the boxes.
void CFiletypeIncludeList::FitColumns(int w) {
    const int include = FittedWidth(0, 48);
    const int share = FittedWidth(2, 48);
    Header()->resizeSection(0, include);
    Header()->resizeSection(1, std::max(0, w - include - share - 2));
    Header()->resizeSection(2, share);
}

// Passing false keeps the library's colours out of this list, both at creation and when the
// colours change.
CFiletypeSettingsList::CFiletypeSettingsList() : CLibraryList(false) {
    viewKind = kViewFiletypeSettings;
    autoSort = false;
}

bool CFiletypeSettingsList::Create(QWidget* parent) {
    if (!CreateOn("Library", kControlId, parent)) return false;
    AddColumn({COL_NAME_PLAIN, COL_NAME_SORT, false}, 386, kLeft, "Name");
    WatchProperty(PROP_NAME);
    return true;
}

bool CFiletypeSettingsList::FilterItem(IObject* item) {
    return OrderIs(item, kOrderFiletype);
}

void CFiletypeSettingsList::FitColumns(int w) {
    Header()->resizeSection(0, std::max(0, w));
}

// ---- the drive scan's lists ------------------------------------------------------------

CScanFiletypeList::CScanFiletypeList() {
    viewKind = kViewScanFiletypes;
    autoSort = false;
    notifyOnClick = true;
}

// Virtual calls made here still reach this class, which would no longer be so in a base class's
// destructor.
CScanFiletypeList::~CScanFiletypeList() {
    // The results of a scan go with its window.
    Send(kCmdDropUnconfirmed);
}

// Hands out the stored function itself, so assigning to the result changes what later scans walk.
std::function<std::vector<std::string>()>& CScanFiletypeList::DriveRoots() {
    static std::function<std::vector<std::string>()> roots = [] {
        return platform::LocalDriveRoots();
    };
    return roots;
}

bool CScanFiletypeList::Create(int controlId, QWidget* parent) {
    if (!CreateOn("Library", controlId, parent)) return false;
    AddColumn({kMarkColumnId, PROP_MARK, false}, 32, kLeft, "");
    AddColumn({COL_NAME_PLAIN, COL_NAME_SORT, false}, 200, kLeft, "Filetype");
    AddColumn({COL_MIN_FILES, PROP_MIN_FILES, false}, 50, kRight, "Min Files", "1000");
    AddColumn({COL_MIN_FILE_KB, PROP_MIN_FILE_KB, false}, 50, kRight, "Min File KB", "1000");
    WatchProperty(PROP_NAME);
    return true;
}

bool CScanFiletypeList::FilterItem(IObject* item) {
    return OrderIs(item, kOrderFiletype);
}

bool CScanFiletypeList::OnOwnCommand(uint32_t id) {
    if (id != kCmdStartScan) return false;
    StartDriveScan();
    return true;
}

// Drops old results, gathers the records of the marked filetypes, then sends one folder request
// per drive with the same records. With nothing marked the requests still go out, with an empty
// list. Without drives nothing is sent and the result is true.
bool CScanFiletypeList::StartDriveScan() {
    // What an earlier scan left goes first.
    Send(kCmdDropUnconfirmed);
    std::vector<std::string> rules;
    for (const ItemPtr<IObject>& item : CollectMarkedItems(PROP_MARK, kMostMarked)) {
        std::string rule;
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item.Get());
        if (props && props->GetText(PROP_FILETYPE_RECORD, &rule) >= 0) rules.push_back(rule);
    }
    // The first call fetches the function, the second runs it, so the drives are listed anew for
    // each scan.
    for (const std::string& root : DriveRoots()()) {
        ItemPtr<IItemProperties> library =
            QueryPtr<IItemProperties>(CoreComponent("Library").Get());
        // The library is looked up for each drive, so it may vanish midway. Requests already sent
        // for earlier drives are not taken back.
        if (!library) {
            hide();
            return false;
        }
        // The drive's root serves as both the name and the path of the new folder.
        library->SetText(PROP_ADD_SHARED_FOLDER,
                         BuildLibraryFolderRequest(kFolderRequestDriveScan, root, root, rules));
    }
    return true;
}

// With w = 500 both number columns are offered 100. If they take that, the name gets 500 - 200 -
// 32 = 268, where 32 is the fixed mark column.
void CScanFiletypeList::FitColumns(int w) {
    const int files = FittedWidth(2, w / 5);
    const int kilobytes = FittedWidth(3, w / 5);
    Header()->resizeSection(0, 32);
    Header()->resizeSection(1, std::max(0, w - files - kilobytes - 32));
    Header()->resizeSection(2, files);
    Header()->resizeSection(3, kilobytes);
}

CScanProgressList::CScanProgressList() {
    viewKind = kViewScanProgress;
    autoSort = false;
    notifyOnChange = true;
}

bool CScanProgressList::Create(int controlId, QWidget* parent) {
    if (!CreateOn("Library", controlId, parent)) return false;
    AddColumn({PROP_PATH, PROP_PATH, false}, 300, kLeft, "Name");
    return true;
}

// More than a test: an accepted item also leaves its path for RecordedPath, raises the flag that
// TakeSawDrive clears, and has the parent window repainted. With several drives the last one
// filtered wins, and a path that can't be read leaves the earlier one in place.
bool CScanProgressList::FilterItem(IObject* item) {
    if (!OrderIs(item, kOrderRemoved)) return false;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    std::string path;
    if (props && props->GetText(PROP_PATH, &path) >= 0) m_path = path;
    m_sawDrive = true;
    if (parentWidget()) parentWidget()->update();
    return true;
}

void CScanProgressList::FitColumns(int w) {
    Header()->resizeSection(0, std::max(0, w));
}

CScanFoundList::CScanFoundList() {
    viewKind = kViewScanFound;
    autoSort = false;
}

// Folders still unconfirmed when the list goes away are dropped. Those already kept through
// kCmdKeepMarked are meant to stay.
CScanFoundList::~CScanFoundList() {
    Send(kCmdDropUnconfirmed);
}

bool CScanFoundList::Create(int controlId, QWidget* parent) {
    if (!CreateOn("Library", controlId, parent)) return false;
    AddColumn({kMarkColumnId, PROP_MARK, false}, 32, kLeft, "");
    AddColumn({PROP_PATH, PROP_PATH, false}, 300, kLeft, "Path");
    return true;
}

// The library panel's tree turns away this same order value, so an unconfirmed folder shows here
// and not there.
bool CScanFoundList::FilterItem(IObject* item) {
    return OrderIs(item, kOrderPending);
}

// Command numbers belong to the class: 1500 means "keep" here but starts the scan in
// CScanFiletypeList.
bool CScanFoundList::OnOwnCommand(uint32_t id) {
    if (id == kCmdKeepMarked) {
        // The checked folders become the selection, which the folders keep.
        SyncMarkImages();
        // Works on the selection, not on the marks, so without the sync before it the highlighted
        // rows would decide what is kept.
        Send(kCmdKeepSelectedPending);
        return true;
    }
    if (id == kCmdClear) {
        Send(kCmdDropUnconfirmed);
        return true;
    }
    return false;
}

void CScanFoundList::FitColumns(int w) {
    Header()->resizeSection(0, 32);
    Header()->resizeSection(1, std::max(0, w - 32));
}

// ---- the delete-files list -------------------------------------------------------------

CDeleteFilesList::CDeleteFilesList() = default;

// Uses a component of its own, so no filtering by order is needed. FitColumns isn't overridden
// either, so resizing the view leaves the column widths alone.
bool CDeleteFilesList::Create(QWidget* parent) {
    if (!CreateOn("Delete Files", kControlId, parent)) return false;
    // Narrower than the paths may be, so that why the trash refused a file shows beside it.
    AddColumn({PROP_PATH, PROP_PATH, false}, 280, kLeft, "Name");
    AddColumn({PROP_DELETE_PROBLEM, PROP_DELETE_PROBLEM, false}, 300, kLeft, "Not Deleted");
    WatchProperty(PROP_NAME);
    // The reason for a refusal can arrive after the row is already shown, so its property is
    // watched as well.
    WatchProperty(PROP_DELETE_PROBLEM);
    return true;
}
