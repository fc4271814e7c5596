// A tree of item objects in the list view: folders and files with a size and a kind, a mark
// column, sorting by a click on a column header, expanding by the box or the menu, selection
// with the mouse and the keys, menus from the items, renaming in place with F2 or "Rename".
// Run with --grab <file.png> to write a picture of the window and end.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "core/IdleRegistry.h"
#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "platform/EventLoop.h"
#include "support/ItemFixtures.h"
#include "ui/ListFixtures.h"
#include "ui/ListViewIds.h"
#include "ui/windows/ListIcons.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtLoopBridge.h"
#include "ui/windows/StdListView.h"

namespace {

constexpr uint32_t kKindColumn = 0xA102;
constexpr uint32_t kCmdRename = 5603;

// Adds the entries of a selected row: the tree and check entries the rows handle, and
// "Rename", which this item handles by asking the view for the in-place editor.
void AddRowEntries(CMenuModel* menu, uint32_t flags, bool container) {
    const bool selected = (flags & kRowSelected) && (flags & kFlagFromView);
    if (!menu || !selected || menu->Has(kCmdRename)) return;
    if (container) {
        if (flags & kRowExpandedBit) {
            menu->Append(kCmdCollapseSelected, "Collapse");
        } else {
            menu->Append(kCmdExpandSelected, "Expand", CMenuModel::kDefault);
        }
        menu->Append(kCmdCollapseAll, "Collapse All");
        menu->AppendSeparator();
    }
    menu->Append(kCmdRename, "Rename");
    menu->Append(kCmdMarkSelected, "Check");
    menu->Append(kCmdUnmarkSelected, "Uncheck");
    menu->Append(kCmdMarkAll, "Check All");
    menu->Append(kCmdUnmarkAll, "Uncheck All");
}

ItemResult Rename(IObject* host, IObject* self, uint32_t flags, uint32_t id) {
    if (id != kCmdRename || !(flags & kRowSelected) || !(flags & kFlagFromView)) return E_NOTIMPL;
    if (ItemPtr<ICellEditor> editor = QueryPtr<ICellEditor>(host)) {
        editor->BeginEdit(self, kNameColumnId, kNameColumnId, kNameColumnId);
    }
    return HANDLED;
}

using DemoFile = listtest::ActiveItem;
using DemoFolder = listtest::ActiveFolder;

class DemoList : public CStdListView {
  public:
    bool FilterItem(IObject*) override { return true; }
};

template <class T>
ItemPtr<T> Named(const std::string& name, bool container) {
    ItemPtr<T> item = itemtest::Make<T>(name);
    item->SetText(PROP_NAME, name);
    item->SetText(kNameColumnId, name);
    IObject* self = item->Identity();
    item->onMenu = [container](CMenuModel* menu, uint32_t flags) {
        AddRowEntries(menu, flags, container);
    };
    item->onCommand = [self](IObject* host, uint32_t flags, uint32_t id) {
        return Rename(host, self, flags, id);
    };
    return item;
}

void AddFile(itemtest::FolderBase& folder, const std::string& name, uint32_t size,
             const std::string& kind) {
    ItemPtr<DemoFile> file = Named<DemoFile>(name, false);
    file->SetValue(0xA100, size);
    file->SetText(kKindColumn, kind);
    itemtest::AddAttached(folder, *file);
}

ItemPtr<DemoFolder> AddFolder(itemtest::FolderBase& parent, const std::string& name) {
    ItemPtr<DemoFolder> folder = Named<DemoFolder>(name, true);
    folder->SetText(kKindColumn,
                    "\x01"
                    "folder");
    itemtest::AddAttached(parent, *folder);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    ui::QtLoopBridge bridge(loop);
    loop.SetIdleHook([] { RunIdleClients(); });
    ui::RegisterListIcons();

    auto root = itemtest::Make<itemtest::Folder>("root");
    {
        ItemPtr<DemoFolder> music = AddFolder(*root, "Music");
        AddFile(*music, "intro.mp3", 3'211'264,
                "\x05\xC0"
                "mp3");
        AddFile(*music, "Theme.ogg", 5'100'000,
                "\x05\xD0"
                "ogg");
        ItemPtr<DemoFolder> live = AddFolder(*music, "Live");
        AddFile(*live, "encore.mp3", 8'400'000,
                "\x05\xC0"
                "mp3");
        AddFile(*live, "applause.wav", 12'000'000,
                "\x05\xD8"
                "wav");
        ItemPtr<DemoFolder> video = AddFolder(*root, "Video");
        AddFile(*video, "trailer.mkv", 44'000'000,
                "\x05\xC8"
                "mkv");
        AddFile(*root, "readme.txt", 1'024, "text");
        AddFile(*root, "Notes.txt", 2'048, "text");
        for (int i = 0; i < 40; ++i) {
            AddFile(*video, "clip" + std::to_string(i) + ".avi",
                    static_cast<uint32_t>(100'000 * (i % 7 + 1)), "avi");
        }
    }

    int exitCode = 0;
    {
        QWidget window;
        window.setWindowTitle("List view");
        window.resize(560, 420);
        DemoList list;
        // The tree column goes first: the first column carries the indentation.
        list.AddColumn({kNameColumnId, kNameColumnId, false}, 220, CStdListView::kFormatLeft,
                       "Name");
        list.AddColumn({0xA100, 0xA100, true}, 110, CStdListView::kFormatRight, "Size");
        list.AddColumn({kKindColumn, kKindColumn, false}, 80, CStdListView::kFormatLeft, "Kind");
        list.AddColumn({kMarkColumnId, PROP_MARK, false}, 32, CStdListView::kFormatLeft, "");
        list.WatchProperty(kNameColumnId);
        list.WatchProperty(0xA100);
        list.BindKey(0x71, {kCmdRename, 0});  // F2, when the menu offers "Rename"
        list.Create(root->Identity(), 100, &window);
        list.SortRows(true);
        list.setGeometry(0, 0, 560, 420);
        window.show();

        std::string grab;
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string(argv[i]) == "--grab") grab = argv[i + 1];
        }
        if (!grab.empty()) {
            list.Rows().Execute(list.HostObject(), 0, kCmdExpand);
            list.SetItemState(2, kRowSelected | kRowFocused, kRowSelected | kRowFocused);
            QTimer::singleShot(200, [&] {
                window.grab().save(QString::fromStdString(grab));
                QApplication::quit();
            });
        }
        exitCode = QApplication::exec();
        list.OnDestroy();
    }
    root->Close();
    loop.SetIdleHook({});
    platform::SetMainLoop(nullptr);
    return exitCode;
}
