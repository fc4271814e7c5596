#pragma once
// The library's two workers on a loop of their own, registered in the services as the client
// registers them, and a library root on a stand-in core: what the scan's threaded tests and its
// benchmark run on. The loop's idle hook delivers finished jobs as the application's idle
// processing does.
#include <string>

#include "core/ChildLink.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/LibraryWorker.h"
#include "core/PropertyIds.h"
#include "core/Services.h"
#include "core/TulgoApp.h"
#include "library/FindFileWorker.h"
#include "library/Library.h"
#include "library/MediaInfoWorker.h"
#include "library/SharedFolder.h"
#include "platform/EventLoop.h"
#include "support/ItemFixtures.h"

namespace testsupport {

struct LibraryWorkers {
    platform::EventLoop loop;
    CFindFileWorker findFile;
    CMediaInfoWorker mediaInfo{findFile};

    LibraryWorkers() {
        platform::SetMainLoop(&loop);
        services().findFileWorker = &findFile;
        services().mediaInfoWorker = &mediaInfo;
        loop.SetIdleHook([this] {
            DeliverFinishedJob(&findFile);
            DeliverFinishedJob(&mediaInfo);
        });
    }
    ~LibraryWorkers() {
        StopLibraryWorker(&findFile, CTulgoApp::kWorkerStopWaitMs);
        StopLibraryWorker(&mediaInfo, CTulgoApp::kWorkerStopWaitMs);
        loop.SetIdleHook({});
        services().findFileWorker = nullptr;
        services().mediaInfoWorker = nullptr;
        platform::SetMainLoop(nullptr);
    }
    LibraryWorkers(const LibraryWorkers&) = delete;
    LibraryWorkers& operator=(const LibraryWorkers&) = delete;

    // Runs the loop until done() holds.
    template <class Done>
    void RunUntil(Done&& done) {
        while (!done()) loop.RunOnce(1);
    }
    bool Idle() const { return findFile.IsIdle() && mediaInfo.IsIdle(); }
};

// A library root registered with a stand-in core; closed with it. Make it after the workers
// (its folders take them at construction) and let it go before them.
struct ScanLibrary {
    using Root = CLibraryComponentShell<CLibrary>;
    ItemPtr<itemtest::Folder> core = itemtest::Make<itemtest::Folder>();
    Root* root = new Root();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());

    ScanLibrary() { root->RegisterWithCore(static_cast<IContainer*>(core.Get())); }
    ~ScanLibrary() { core->Close(); }
    ScanLibrary(const ScanLibrary&) = delete;
    ScanLibrary& operator=(const ScanLibrary&) = delete;

    // A shared folder with the audio filetype (.mp3 .ogg included and shared), scanning its
    // sub-folders, as the add-folder window sends it.
    CSharedFolder* Share(const std::string& name, const std::string& path) {
        std::string request("\1\0\0\0", 4);
        request += name + '\0' + path + '\0';
        const uint32_t record[3] = {200, 3, 13};  // KB, count, flags: included and shared
        request.append(reinterpret_cast<const char*>(record), sizeof record);
        request += std::string("Audio (.mp3 .ogg)") + '\0' + '\0';
        root->SetText(PROP_ADD_SHARED_FOLDER, request);
        CChildLink* link = root->FindLink(name);
        return link ? dynamic_cast<CSharedFolder*>(link->GetObject()) : nullptr;
    }
    // Some folder still waits for its walk or is walking.
    bool Walking() {
        return root->ValueOr(PROP_SUM_SCAN_QUEUED, 0) != 0 ||
               root->ValueOr(PROP_SUM_SCAN_ACTIVE, 0) != 0;
    }
};

}  // namespace testsupport
