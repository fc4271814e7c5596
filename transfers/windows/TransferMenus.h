#pragma once
// The transfer window's menus as menu models: the automatic-search interval menus, the
// bandwidth priorities and the context menus of both lists, each built for what is selected
// when it opens. Command ids are the ones the window carries out.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MenuModel.h"
#include "transfers/AutoSearchValues.h"

namespace transferwnd {

enum Command : uint32_t {
    kCmdAfsFirst = 1900,  // "Never", then 10 to 60 minutes
    kCmdAfsLast = 1908,
    kCmdAfsRangeEnd = 1949,
    kCmdAeqFirst = 1950,  // "Never", then 1 to 100
    kCmdAeqLast = 1973,
    kCmdAeqRangeEnd = 1999,
    kCmdUploadPriority = 45000,    // + offset
    kCmdDownloadPriority = 46000,  // + offset
    kPriorityItems = 18,
    kCmdCancel = 47740,
    kCmdDeleteFiles = 47741,
    kCmdClear = 47742,
    kCmdRetry = 47743,
    kCmdWhois = 47744,
    kCmdMessage = 47745,
    kCmdStartTransfer = 47748,
    kCmdBrowse = 47749,
    kCmdHotlist = 47750,
    kCmdAutoRetry = 47751,
    kCmdEnterQueue = 47752,
    kCmdSearchAlternates = 47753,
    kCmdSearchSimilar = 47754,
    kCmdOpen = 47755,
    kCmdTrim = 47756,
    kCmdFindSources = 47757,
    kCmdImport = 47758,
    kCmdUploadImport = 47759,
    kCmdLaunch = 47800,  // + setting, to 47900
    kCmdLaunchLast = 47900,
    kCmdUploadCancel = 48740,
    kCmdUploadClear = 48742,
    kCmdUploadWhois = 48744,
    kCmdUploadMessage = 48745,
    kCmdUploadStart = 48748,
    kCmdUploadBrowse = 48749,
    kCmdUploadHotlist = 48750,
    kCmdUploadOpen = 48751,
    kCmdUploadLaunch = 48800,  // + setting, to 48900
    kCmdUploadLaunchLast = 48900,
};

// The bandwidth priority of each offset.
inline constexpr uint32_t kPriorityValues[kPriorityItems] = {
    1000, 800, 600, 500, 400, 300, 200, 150, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10};

// A value seen over the rows of a selection: none yet, the one value of them all, or mixed.
struct TrackedValue {
    enum State { kNone, kOne, kMixed } state = kNone;
    uint32_t value = 0;
    void Track(uint32_t v);
};

// "Auto Find Sources - 15m", "Auto Enter Queue - N", or the plain text when mixed or none.
std::string AfsCaption(const TrackedValue& afs);
std::string AeqCaption(const TrackedValue& aeq);
// The item that carries the radio mark, 0 for none (mixed, none, or a value not in the menu).
uint32_t AfsMarkedItem(const TrackedValue& afs);
uint32_t AeqMarkedItem(const TrackedValue& aeq);
// The first priority item whose value is at least p; 0 above the highest.
uint32_t PriorityMarkedItem(uint32_t base, uint32_t priority);

CMenuModel AfsMenu(uint32_t marked);
CMenuModel AeqMenu(uint32_t marked);
// normalSlot: the download (2436) or upload (2439) text of "Normal"; marked 0 marks nothing.
CMenuModel PriorityMenu(uint32_t base, int normalSlot, uint32_t marked);

// A file path's extension as the menus compare it: ".MP3", "" without one.
std::string MenuExtension(const std::string& path);

// What the rows of a download selection are, gathered over every selected row.
struct DownloadSelection {
    size_t count = 0;
    bool downloadRow = false;
    bool userRow = false;
    bool openDownloadRow = false;
    bool openSourceRow = false;
    bool busy = false;
    bool locallyQueued = false;
    bool trimmable = false;
    bool noAfs = false;
    bool autoRetryOn = true;
    bool lastHashZero = false;  // the last selected row's download has no content hash
    TrackedValue afs;
    TrackedValue aeq;
    std::string path;  // the last selected row's file on disk, "" when none
    uint32_t priority = 100;
};

struct MenuEnvironment {
    bool incomingThrottled = false;
    bool outgoingThrottled = false;
    std::vector<std::string> launchTexts;
};

CMenuModel DownloadContextMenu(const DownloadSelection& selection, const MenuEnvironment& env);

struct UploadSelection {
    size_t count = 0;
    bool queued = false;
    std::string path;  // the last selected upload's shared file, "" when the library has none
    uint32_t priority = 100;
};

CMenuModel UploadContextMenu(const UploadSelection& selection, const MenuEnvironment& env);

}  // namespace transferwnd
