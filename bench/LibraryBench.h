/*
 * Adds each folder by a property request, fills it with made-up files and saves once at the end.
 * The values come from the folder and file numbers alone, so equal arguments give the same
 * entries. The core stays open until the destructor closes it, so the saved file can be measured
 * in between.
 */
#pragma once
// A saved library for the lib4.dat benchmarks: shared folders of 25 files each (the tree the
// scan benchmark walks), built through a core over a data folder and saved there.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/AppCore.h"
#include "core/ByteWriter.h"
#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "library/Library.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "library/SharedFolder.h"

namespace librarybench {

constexpr int kFilesPerFolder = 25;

// The core over dataFolder (ending in '/') with folders × 25 files in its library, saved.
struct SavedLibrary {
    ItemPtr<IObject> core;
    // A bare pointer into the tree that core holds; the reference in found ends with the
    // constructor.
    CLibrary* root = nullptr;
    std::string dataFolder;

    SavedLibrary(const std::string& folderPath, int folders) : dataFolder(folderPath) {
        core = CreateAppCore(dataFolder, MakeLibraryComponent);
        ItemPtr<IObject> found;
        FindItemByPath("Library", core.Get(), found.Out());
        root = dynamic_cast<CLibrary*>(found.Get());
        for (int f = 0; f < folders; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "Folder %04d", f);
            std::string request;
            TextWriter w(request);
            w.U32Le(1);
            w.CText(name);
            w.CText(std::string("/bench/") + name);
            w.U32Le(200);
            w.U32Le(3);
            w.U32Le(13);
            w.CText("Audio (.mp3 .ogg)");
            w.U8(0);
            root->SetText(PROP_ADD_SHARED_FOLDER, request);
            // The folder is looked up by the name just sent, so the request must have taken effect
            // when SetText returns.
            auto* folder = dynamic_cast<CSharedFolder*>(root->FindLink(name)->GetObject());
            for (int i = 0; i < kFilesPerFolder; ++i) AddFile(folder, f, i);
        }
        root->SaveFile();
    }
    ~SavedLibrary() { QueryPtr<IClosable>(core.Get())->Close(); }

    static void AddFile(IContainer* folder, int f, int i) {
        char name[64];
        std::snprintf(name, sizeof name, "Artist %04d - Track Title %02d.mp3", f, i);
        auto* file = new CHeapObject<CLibraryFile>();
        // Keeps a reference to the new file until the function returns, whatever the calls below
        // do with theirs.
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
        const uint32_t size = 3'000'000 + 1000 * i;
        file->AddFromScan(folder, name, size, 0);
        file->SetValue(PROP_FULL_SIZE_LO, size);
        // The unsigned product wraps at 32 bits. For a given k only f + i matters: file 1 of
        // folder 0 and file 0 of folder 1 get the same four values.
        for (int k = 0; k < 4; ++k) file->SetValue(PROP_HASH0 + k, 0x9E3779B9u * (f + k + i));
        file->SetValue(PROP_DURATION, 200 + i);
        file->SetValue(PROP_AUDIO_KBPS, 192);
        file->SetValue(PROP_SAMPLE_RATE, 44100);
        file->SetText(PROP_AUDIO_FORMAT, "MP3");
        file->SetValue(PROP_MEDIA_STATE, 1);
    }

    std::string Path() const { return dataFolder + "lib4.dat"; }
    // A file that cannot be examined counts as 0 bytes, like an empty one.
    int64_t FileBytes() const {
        struct stat st {};
        return ::stat(Path().c_str(), &st) == 0 ? st.st_size : 0;
    }
};

}  // namespace librarybench
