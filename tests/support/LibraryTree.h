#pragma once
// The real core with its library root and its "Delete Files" component over a temporary data
// folder, and the pieces of a tree built without folder walks: shared folders added as the
// add-folder window adds them, sub-folders and files as the scan adds them. Closed, as the
// application closes the core, when it goes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/AppCore.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "library/LibraryFolderRequest.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "support/TempDir.h"

namespace testsupport {

struct LibraryTree {
    LibraryTree() = default;
    // Over a data folder of the caller's (with its trailing '/'), which outlives the tree: a
    // second tree there loads what the first one saved.
    explicit LibraryTree(std::string dataFolder) : data(std::move(dataFolder)) {}

    TempDir dir;
    std::string data = dir.Path() + "/";
    ItemPtr<IObject> core = CreateAppCore(data, MakeLibraryComponent);
    ItemPtr<IObject> library = Find("Library");
    CLibrary* root = dynamic_cast<CLibrary*>(library.Get());

    ~LibraryTree() { Close(); }
    void Close() {
        library.Reset();
        root = nullptr;
        if (!core) return;
        QueryPtr<IClosable>(core.Get())->Close();
        core.Reset();
    }
    ItemPtr<IObject> Find(const std::string& path) {
        ItemPtr<IObject> found;
        if (!FindItemByPath(path, core.Get(), found.Out())) return nullptr;
        return found;
    }
    // A shared folder added as the add-folder window adds one (path: "/data/" + name unless
    // given), without filetypes.
    IContainer* Share(const std::string& name, std::string path = {},
                      uint32_t flags = kFolderRequestRecurse) {
        if (path.empty()) path = "/data/" + name;
        EXPECT_EQ(
            root->SetText(PROP_ADD_SHARED_FOLDER, BuildLibraryFolderRequest(flags, name, path, {})),
            S_OK);
        return Container("Library\\" + name);
    }
    CSharedFolder* SharedFolder(const std::string& name) {
        CChildLink* link = root->FindLink(name);
        return link ? dynamic_cast<CSharedFolder*>(link->GetObject()) : nullptr;
    }
    // The attached shared folder of that local path.
    CSharedFolder* FolderAt(const std::string& path) {
        CSharedFolder* found = nullptr;
        root->ForEachMember([&](CChildLink& link) {
            auto* folder = dynamic_cast<CSharedFolder*>(link.GetObject());
            if (folder && link.IsAttached() && folder->LocalPath() == path) found = folder;
            return !found;
        });
        return found;
    }
    IContainer* Container(const std::string& path) {
        ItemPtr<IContainer> c = QueryPtr<IContainer>(Find(path).Get());
        return c.Get();  // the tree keeps it
    }
    static IContainer* SubFolder(IContainer* parent, const std::string& name) {
        auto* sub = new CHeapObject<CLibrarySubFolder>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(sub->Identity());
        parent->AddChild(sub->Node(), 0);
        sub->SetText(PROP_NAME, name);
        sub->Link()->Attach();
        return static_cast<IContainer*>(sub);
    }
    static CLibraryFile* File(IContainer* folder, const std::string& name, uint32_t size,
                              uint32_t flags, uint32_t media) {
        auto* file = new CHeapObject<CLibraryFile>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
        EXPECT_TRUE(file->AddFromScan(folder, name, size, 0));
        file->SetValue(PROP_FULL_SIZE_LO, size);
        file->SetValue(PROP_FLAGS, flags);
        file->SetValue(PROP_MEDIA_STATE, media);
        return file;
    }
};

}  // namespace testsupport
