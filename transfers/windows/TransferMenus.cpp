/*
 * Builds the context menus of the download and upload lists from a summary of the selected rows
 * and the environment. Values that may differ between rows are gathered with TrackedValue::Track;
 * the captions and the marked radio items are then derived from its state. A radio item's id is a
 * base id plus its place in a table, and the functions that find the mark use the same sum, so
 * tables, ids and texts must stay in step. An id of 0 means that no item is marked.
 */
#include "transfers/windows/TransferMenus.h"

#include <algorithm>
#include <memory>

#include "core/LanguageTable.h"
#include "core/LaunchList.h"

namespace transferwnd {
namespace {

constexpr int kTextEvery = 2400;
constexpr int kTextMin = 2401;
constexpr int kTextAfsNever = 2402;
constexpr int kTextAeqNever = 2403;
constexpr int kTextAutoFindSources = 2407;
constexpr int kTextAutoEnterQueue = 2408;
// Indexed by the item's offset from the base command, in step with kPriorityValues. The null entry
// at offset 8 is the normal priority, whose text comes from the language table.
constexpr const char* kPriorityTexts[kPriorityItems] = {
    "x10", "x8",  "x6",  "x5",  "x4",  "x3",  "x2",  "x1.5", nullptr,
    "90%", "80%", "70%", "60%", "50%", "40%", "30%", "20%",  "10%"};
constexpr size_t kNormalOffset = 8;

// Changes ASCII letters only, whatever the locale; the bytes of other characters stay as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The value is shown only when all tracked rows agree: 15 with unit "m" adds " - 15m", 0 adds " -
// N". With no value or mixed ones the plain text stands alone.
std::string Caption(int slot, const TrackedValue& value, const char* unit) {
    std::string text = LangText(slot);
    if (value.state != TrackedValue::kOne) return text;
    if (value.value == 0) return text + " - N";
    return text + " - " + std::to_string(value.value) + unit;
}

// The id of the item whose table entry equals the common value: a match at index 3 gives first +
// 3. Mixed values, no value or one that is not in the table give 0, so nothing is marked.
template <size_t N>
uint32_t ItemOf(const uint32_t (&values)[N], uint32_t first, const TrackedValue& tracked) {
    if (tracked.state != TrackedValue::kOne) return 0;
    const auto* at = std::find(std::begin(values), std::end(values), tracked.value);
    return at == std::end(values) ? 0 : first + static_cast<uint32_t>(at - std::begin(values));
}

void AppendRadio(CMenuModel& menu, uint32_t id, std::string text, uint32_t marked) {
    menu.Append(id, std::move(text),
                CMenuModel::kRadio | (id == marked ? uint32_t{CMenuModel::kChecked} : 0u));
}

// Each call goes above what is there, so of two calls the later one ends up on top.
void InsertAtTop(CMenuModel& menu, uint32_t id, int slot) {
    menu.Insert(0, id, LangText(slot));
}

// Open (and the launch settings that take the extension), or Import for the two kinds of file
// the program reads itself.
void AppendFileItems(CMenuModel& menu, const std::string& path, uint32_t importId, int importSlot,
                     uint32_t openId, int openSlot, uint32_t launchBase, const MenuEnvironment& env,
                     bool withSeparator) {
    const std::string extension = MenuExtension(path);
    if (withSeparator) menu.AppendSeparator();
    // The extension arrives in upper case with its dot, so these comparisons hold for any spelling
    // in the path.
    if (extension == ".KTZ" || extension == ".CLR") {
        menu.Append(importId, LangText(importSlot));
        return;
    }
    menu.Append(openId, LangText(openSlot));
    // An empty string is found in every text, so without this return a file with no extension
    // would be offered every launch tool.
    if (extension.empty()) return;
    LaunchTool tool;
    // The id counts all tools, not only the matching ones: if tools 0 and 2 match, they get
    // launchBase and launchBase + 2, and the id still leads back to the tool's place in the launch
    // list.
    for (size_t n = 0; LaunchToolAt(env.launchTexts, n, tool); ++n)
        if (Upper(tool.extensions).find(extension) != std::string::npos)
            menu.Append(launchBase + static_cast<uint32_t>(n), tool.title);
}

}  // namespace

// Tracking 5, 5 leaves kOne with 5; a following 7 makes it kMixed, which no later value undoes.
// The state has to be checked before the value, since 0 is a real setting and a mixed one still
// holds the first value seen.
void TrackedValue::Track(uint32_t v) {
    if (state == kNone) {
        state = kOne;
        value = v;
    } else if (state == kOne && v != value) {
        state = kMixed;
    }
}

std::string AfsCaption(const TrackedValue& afs) {
    return Caption(kTextAutoFindSources, afs, "m");
}

std::string AeqCaption(const TrackedValue& aeq) {
    return Caption(kTextAutoEnterQueue, aeq, "");
}

uint32_t AfsMarkedItem(const TrackedValue& afs) {
    return ItemOf(kAutoFindMinutes, kCmdAfsFirst, afs);
}

uint32_t AeqMarkedItem(const TrackedValue& aeq) {
    return ItemOf(kAutoEnterQueueValues, kCmdAeqFirst, aeq);
}

// Searches from the last item upwards and takes the first value that is not below the priority, so
// a priority between two entries still gets a mark. Priority 0 marks the last item; one above
// every entry gives 0, no mark.
uint32_t PriorityMarkedItem(uint32_t base, uint32_t priority) {
    for (size_t offset = kPriorityItems; offset-- > 0;)
        if (kPriorityValues[offset] >= priority) return base + static_cast<uint32_t>(offset);
    return 0;
}

CMenuModel AfsMenu(uint32_t marked) {
    CMenuModel menu;
    AppendRadio(menu, kCmdAfsFirst, LangText(kTextAfsNever), marked);
    // Entry 0 is the "never" item added above, so the loop starts at 1. The table index stays part
    // of the id, as ItemOf expects.
    for (size_t i = 1; i < std::size(kAutoFindMinutes); ++i)
        AppendRadio(menu, kCmdAfsFirst + static_cast<uint32_t>(i),
                    std::string(LangText(kTextEvery)) + " " + std::to_string(kAutoFindMinutes[i]) +
                        " " + LangText(kTextMin),
                    marked);
    return menu;
}

CMenuModel AeqMenu(uint32_t marked) {
    CMenuModel menu;
    AppendRadio(menu, kCmdAeqFirst, LangText(kTextAeqNever), marked);
    for (size_t i = 1; i < std::size(kAutoEnterQueueValues); ++i)
        AppendRadio(menu, kCmdAeqFirst + static_cast<uint32_t>(i),
                    std::to_string(kAutoEnterQueueValues[i]), marked);
    return menu;
}

CMenuModel PriorityMenu(uint32_t base, int normalSlot, uint32_t marked) {
    CMenuModel menu;
    // The null text must never reach the string conversion; the test for the normal offset
    // replaces it.
    for (size_t offset = 0; offset < kPriorityItems; ++offset)
        AppendRadio(menu, base + static_cast<uint32_t>(offset),
                    offset == kNormalOffset ? LangText(normalSlot) : kPriorityTexts[offset],
                    marked);
    return menu;
}

std::string MenuExtension(const std::string& path) {
    // The file's own name: a dot in a folder name is no extension.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // "a.b/song" has its last dot before the slash and gives an empty result; "dir/x.tar.gz" gives
    // ".GZ".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Upper(path.substr(dot));
}

// Several rows get a shorter menu that returns early; a single row gets entries that depend on its
// kind and on whether it is still open.
CMenuModel DownloadContextMenu(const DownloadSelection& s, const MenuEnvironment& env) {
    CMenuModel menu;
    const bool open = s.openDownloadRow || s.openSourceRow;
    // AppendPopup takes ownership of the menu it is given, so a new popup is built at each place
    // that needs one.
    const auto afs = [&] { return std::make_unique<CMenuModel>(AfsMenu(AfsMarkedItem(s.afs))); };
    const auto aeq = [&] { return std::make_unique<CMenuModel>(AeqMenu(AeqMarkedItem(s.aeq))); };
    if (s.count >= 2) {
        menu.Append(kCmdCancel, LangText(2437));
        menu.Append(kCmdClear, LangText(2438));
        if (s.downloadRow) {
            menu.AppendSeparator();
            menu.Append(kCmdDeleteFiles, LangText(2471));
        }
        if (s.userRow) {
            menu.AppendSeparator();
            menu.Append(kCmdRetry, LangText(2460));
            if (s.noAfs)
                menu.Append(kCmdAutoRetry, LangText(2461),
                            s.autoRetryOn ? uint32_t{CMenuModel::kChecked} : 0u);
        }
        if (s.downloadRow) {
            menu.AppendSeparator();
            // When no row contributed a find-sources value, the entry and its popup are left out.
            if (s.afs.state != TrackedValue::kNone) {
                menu.Append(kCmdFindSources, LangText(2457));
                menu.AppendPopup(AfsCaption(s.afs), afs());
            }
            menu.AppendPopup(AeqCaption(s.aeq), aeq());
        }
        if (env.incomingThrottled) {
            // The rows may have different priorities, so this popup is built with no mark.
            menu.AppendSeparator();
            menu.AppendPopup(LangText(2464), std::make_unique<CMenuModel>(
                                                 PriorityMenu(kCmdDownloadPriority, 2436, 0)));
        }
        // A selection with both kinds shows Enter Queue above Start Transfer, because the second
        // insertion lands on top.
        if (s.locallyQueued) InsertAtTop(menu, kCmdStartTransfer, 2453);
        if (s.busy) InsertAtTop(menu, kCmdEnterQueue, 2454);
        return menu;
    }

    if (open) menu.Append(kCmdCancel, LangText(2437));
    menu.Append(kCmdClear, LangText(2438));
    if (s.locallyQueued) InsertAtTop(menu, kCmdStartTransfer, 2453);
    if (s.busy && s.userRow) InsertAtTop(menu, kCmdEnterQueue, 2454);
    if (s.downloadRow) {
        menu.AppendSeparator();
        menu.Append(kCmdDeleteFiles, LangText(2455));
        if (s.trimmable) menu.Append(kCmdTrim, LangText(2456));
        // With a hash the row gets the source and alternate searches. Without one, a user row gets
        // retry entries instead, and any other open row only the similar search. That search keeps
        // one command id in all three branches; only its text differs.
        if (!s.lastHashZero) {
            if (s.afs.state != TrackedValue::kNone && s.openDownloadRow) {
                menu.AppendSeparator();
                menu.Append(kCmdFindSources, LangText(2457));
                menu.AppendPopup(AfsCaption(s.afs), afs());
                menu.AppendPopup(AeqCaption(s.aeq), aeq());
            }
            menu.AppendSeparator();
            menu.Append(kCmdSearchAlternates, LangText(2458));
            menu.Append(kCmdSearchSimilar, LangText(2459));
        } else if (s.userRow) {
            menu.AppendSeparator();
            menu.Append(kCmdRetry, LangText(2460));
            menu.Append(kCmdAutoRetry, LangText(2461),
                        s.autoRetryOn ? uint32_t{CMenuModel::kChecked} : 0u);
            menu.AppendSeparator();
            menu.AppendPopup(AeqCaption(s.aeq), aeq());
            menu.AppendSeparator();
            menu.Append(kCmdSearchSimilar, LangText(2462));
        } else if (s.openDownloadRow) {
            menu.AppendSeparator();
            menu.Append(kCmdSearchSimilar, LangText(2463));
        }
    } else if (s.userRow && s.openSourceRow) {
        menu.AppendSeparator();
        menu.Append(kCmdRetry, LangText(2460));
    }
    // Priority is offered only while incoming traffic is throttled and the row is still open;
    // unlike the multiple selection, a single row shows its own mark.
    if (env.incomingThrottled && open) {
        menu.AppendSeparator();
        menu.AppendPopup(
            LangText(2464),
            std::make_unique<CMenuModel>(PriorityMenu(
                kCmdDownloadPriority, 2436, PriorityMarkedItem(kCmdDownloadPriority, s.priority))));
    }
    if (s.userRow) {
        menu.AppendSeparator();
        menu.Append(kCmdBrowse, LangText(2465));
        menu.Append(kCmdMessage, LangText(2466));
        menu.Append(kCmdWhois, LangText(2467));
        menu.Append(kCmdHotlist, LangText(2468));
    }
    if (!s.path.empty() && s.downloadRow)
        AppendFileItems(menu, s.path, kCmdImport, 2469, kCmdOpen, 2470, kCmdLaunch, env, true);
    return menu;
}

CMenuModel UploadContextMenu(const UploadSelection& s, const MenuEnvironment& env) {
    CMenuModel menu;
    // Without an outgoing throttle the priority popup stays visible but grey, whereas the download
    // menu omits it.
    const uint32_t grey = env.outgoingThrottled ? 0u : uint32_t{CMenuModel::kGrey};
    menu.Append(kCmdUploadCancel, LangText(2440));
    menu.Append(kCmdUploadClear, LangText(2441));
    menu.AppendSeparator();
    if (s.count >= 2) {
        menu.AppendPopup(LangText(2442),
                         std::make_unique<CMenuModel>(PriorityMenu(kCmdUploadPriority, 2439, 0)),
                         grey);
        if (s.queued) InsertAtTop(menu, kCmdUploadStart, 2477);
        return menu;
    }
    menu.AppendPopup(
        LangText(2473),
        std::make_unique<CMenuModel>(PriorityMenu(
            kCmdUploadPriority, 2439, PriorityMarkedItem(kCmdUploadPriority, s.priority))),
        grey);
    menu.AppendSeparator();
    menu.Append(kCmdUploadBrowse, LangText(2443));
    menu.Append(kCmdUploadMessage, LangText(2444));
    menu.Append(kCmdUploadWhois, LangText(2445));
    menu.Append(kCmdUploadHotlist, LangText(2446));
    menu.AppendSeparator();
    // Although added late, this entry lands at the very top and leaves the closing separator in
    // place for the file entries.
    if (s.queued) InsertAtTop(menu, kCmdUploadStart, 2474);
    // The menu ends with a separator already.
    if (!s.path.empty())
        AppendFileItems(menu, s.path, kCmdUploadImport, 2475, kCmdUploadOpen, 2476,
                        kCmdUploadLaunch, env, false);
    return menu;
}

}  // namespace transferwnd
