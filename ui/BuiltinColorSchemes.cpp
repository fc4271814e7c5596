/*
 * Turns two constant tables into the built-in colours of a scheme, as pairs of a key name and a
 * 32-bit colour. One table holds single keys; the other holds runs of indexed keys that share a
 * colour, which are spelled out one by one as they are walked. ForEachBuiltinColor does the
 * walking and hands each pair to a callback, and BuiltinColorScheme is a thin layer over it that
 * gathers the pairs into a vector. Nothing is cached or changed between calls, so a call depends
 * on the scheme number alone.
 */
#include "ui/BuiltinColorSchemes.h"

#include <string>

namespace ui {
namespace {

// Marks a key that a scheme leaves out. The tables use int64_t so that -1 lies outside the whole
// uint32_t range; zero could not serve, because 0x000000 is a real colour here.
constexpr int64_t kNotSet = -1;

// One key with its colour in both schemes. Either colour may be kNotSet, since the walk tests for
// it before passing the value on.
struct PlainKey {
    const char* key;
    // Taken for scheme number 1 exactly.
    int64_t dark;   // scheme 1
    int64_t light;  // every other scheme
};

// Key families: "<prefix>[n]" for n in [first, last].
struct FamilyRange {
    // The key name without its index; the brackets and number are added during the walk, so they
    // must not be written here.
    const char* prefix;
    int first;
    // Inclusive, so first 10 and last 15 give six keys, and equal values give one.
    int last;
    // Both colours must be real ones: the walk casts them without a kNotSet test, and -1 would
    // come out as 0xFFFFFFFF.
    int64_t dark;
    int64_t light;
};

// Every text, line and mark stands out from the background it is drawn on by at least 3:1 in
// both schemes (a background left unset is black).
constexpr PlainKey kPlainKeys[] = {
    {"BandwidthWnd_IncomingBackground", 0x000000, 0xFFFFFF},
    {"BandwidthWnd_IncomingLines", 0x808080, 0x000000},
    {"BandwidthWnd_IncomingText", 0xFFFFFF, 0x000000},
    {"BandwidthWnd_OutgoingBackground", 0x000000, 0xFFFFFF},
    {"BandwidthWnd_OutgoingLines", 0x808080, 0x000000},
    {"BandwidthWnd_OutgoingText", 0xFFFFFF, 0x000000},
    {"BrowseWnd_Background", 0x000000, 0xFFFFFF},
    {"BrowseWnd_DownloadingExactText", 0xC08040, 0x008080},
    {"BrowseWnd_DownloadingText", 0xFFFF00, 0x000080},
    {"BrowseWnd_Highlight", 0x808080, 0xC0C0C0},
    {"BrowseWnd_IncompleteText", 0x0000FF, 0x0000FF},
    {"BrowseWnd_ResumableText", 0x00FFFF, 0xFF0080},
    {"BrowseWnd_Text", 0xFFFFFF, 0x000000},
    {"ChannelListWnd_Background", 0x000000, 0xFFFFFF},
    {"ChannelListWnd_Highlight", 0x808080, 0xC0C0C0},
    {"ChannelListWnd_Text", 0xFFFFFF, 0x000000},
    {"ChannelWnd_ActionText", 0xFF00FF, 0xFF00FF},
    {"ChannelWnd_ChannelMOTD", 0xFFFF80, 0x808000},
    {"ChannelWnd_JoinText", 0x00FF80, 0x004000},
    {"ChannelWnd_LeftBackground", kNotSet, 0xFFFFFF},
    {"ChannelWnd_LowerBackground", 0x000000, 0xFFFFFF},
    {"ChannelWnd_LowerText", 0xFFFFFF, 0x000000},
    {"ChannelWnd_MessageText", 0xFFFFFF, 0x000000},
    {"ChannelWnd_MessageUserName", 0x00FFFF, 0x0000FF},
    {"ChannelWnd_PartText", 0x8080FF, 0x004080},
    {"ChannelWnd_RightBackground", 0x000000, 0xFFFFFF},
    {"ChannelWnd_RightHighlight", 0x808080, 0xC0C0C0},
    {"ChannelWnd_RightText", 0xFFFFFF, 0x000000},
    {"ChannelWnd_ServerError", 0x0000FF, 0x400080},
    {"ChannelWnd_TopicChange", 0xFF8040, 0xFF0000},
    {"HotlistWnd_Background", 0x000000, 0xFFFFFF},
    {"HotlistWnd_Divider", 0x8080FF, 0x400080},
    {"HotlistWnd_Highlight", 0xC0C0C0, 0xC0C0C0},
    {"HotlistWnd_Offline", 0x0000FF, 0x0000FF},
    {"HotlistWnd_Online", 0x00FF00, 0x004000},
    {"HotlistWnd_Temporary", 0xFFFFFF, 0x000000},
    {"IgnoreWnd_Background", kNotSet, 0xFFFFFF},
    {"IgnoreWnd_Highlight", 0x808080, 0xC0C0C0},
    {"IgnoreWnd_Text", 0xFFFFFF, 0x000000},
    {"OpenNapMessagesWnd_BottomBackground", kNotSet, 0xFFFFFF},
    {"OpenNapMessagesWnd_BottomText", 0xFFFFFF, 0x000000},
    {"OpenNapMessagesWnd_TopBackground", 0x000000, 0xFFFFFF},
    {"OpenNapProtocolWnd_Background", 0x000000, 0xFFFFFF},
    {"OpenNapProtocolWnd_Highlight", 0x808080, 0xC0C0C0},
    {"OpenNapProtocolWnd_Offline", 0x0000FF, 0x0000FF},
    {"OpenNapProtocolWnd_Online", 0x00FF00, 0x008000},
    {"OpenNapProtocolWnd_PMBox", 0xFFFFFF, 0x000000},
    {"OpenNapProtocolWnd_Pending", 0x00FFFF, 0x0070D0},
    {"PrivateChatWnd_BottomBackground", kNotSet, 0xFFFFFF},
    {"PrivateChatWnd_BottomText", 0xFFFFFF, 0x000000},
    {"PrivateChatWnd_RemoteMessageText", 0xFFFFFF, 0x000000},
    {"PrivateChatWnd_RemoteUserNameText", 0x80FF80, 0x008000},
    {"PrivateChatWnd_TopBackground", 0x000000, 0xFFFFFF},
    {"PrivateChatWnd_TopLocalMessageText", 0xFFFFFF, 0x000000},
    {"PrivateChatWnd_TopLocalUserNameText", 0x80FFFF, 0x0070D0},
    {"SearchWnd_AvailableText", 0x00FF00, 0x008000},
    {"SearchWnd_Background", 0x000000, 0xFFFFFF},
    {"SearchWnd_BusyText", 0x0000FF, 0x0000FF},
    {"SearchWnd_DownloadingExactText", 0xC08040, 0x008080},
    {"SearchWnd_DownloadingText", 0xFFFF80, 0x000080},
    {"SearchWnd_Highlight", 0x808080, 0xC0C0C0},
    {"SearchWnd_IncompleteText", 0x4080FF, 0x0000FF},
    {"SearchWnd_MarginalText", 0x4080FF, 0x3060C8},
    {"SearchWnd_PMBox", 0xFFFFFF, 0x000000},
    {"SearchWnd_ResumableText", 0x00FFFF, 0xFF0080},
    {"SearchWnd_Text", 0xFFFFFF, 0x000000},
    {"SharedFilesWnd_Background", 0x000000, 0xFFFFFF},
    {"SharedFilesWnd_Highlight", 0x808080, 0xC0C0C0},
    {"SharedFilesWnd_IncompleteText", 0x0000FF, 0x0000FF},
    {"SharedFilesWnd_PMBox", 0xC0C0C0, 0x404040},
    {"SharedFilesWnd_PMTrail", 0xC0C0C0, 0x404040},
    {"SharedFilesWnd_Text", 0xFFFFFF, 0x000000},
    {"TransferWnd_ActiveText", 0x00FF00, 0x008000},
    {"TransferWnd_Background", 0x000000, 0xFFFFFF},
    {"TransferWnd_BusyQueuableText", 0xFF80FF, 0xFF00FF},
    {"TransferWnd_CompleteText", 0xFFFF00, 0xFF0000},
    {"TransferWnd_Highlight", 0x808080, 0xC0C0C0},
    {"TransferWnd_LocallyQueuedText", 0xFF8040, 0x400080},
    {"TransferWnd_PMBox", 0xFFFFFF, 0x000000},
    {"TransferWnd_PendingText", 0x00FFFF, 0x0070D0},
    {"TransferWnd_ProgressBar", 0xFF8000, 0xFF8000},
    {"TransferWnd_RemotelyQueuedText", 0xFF0080, 0xFF0080},
    {"TransferWnd_StoppedText", 0x0000FF, 0x0000FF},
    {"TransferWnd_UploadQueuedText", 0x4080FF, 0x800080},
};

// Rows with the same prefix continue each other from index 0 without gaps or overlaps, as in 0-9,
// 10-15, 16-32, 33-39. Keep that when moving a boundary: change the last of one row together with
// the first of the next, or an index goes unreported or is reported twice. The top index differs
// between prefixes.
constexpr FamilyRange kFamilies[] = {
    {"BandwidthWnd_IncomingBandwidth", 0, 0, 0x0000FF, 0x0000FF},
    {"BandwidthWnd_IncomingBandwidth", 1, 1, 0x00FFFF, 0x008080},
    {"BandwidthWnd_IncomingBandwidth", 2, 2, 0x00FF80, 0x008000},
    {"BandwidthWnd_IncomingBandwidth", 3, 3, 0xFFFF00, 0xFF0000},
    {"BandwidthWnd_IncomingBandwidth", 4, 4, 0xC08000, 0xC08080},
    {"BandwidthWnd_IncomingBandwidth", 5, 5, 0xFF00FF, 0xFF00FF},
    {"BandwidthWnd_IncomingBandwidth", 6, 6, 0x0080FF, 0x0070D0},
    {"BandwidthWnd_IncomingBandwidth", 7, 7, 0xFFFFFF, 0xC08000},
    {"BandwidthWnd_IncomingBandwidth", 8, 8, 0xFF8040, 0xFF0000},
    {"BandwidthWnd_OutgoingBandwidth", 0, 0, 0x0000FF, 0x0000FF},
    {"BandwidthWnd_OutgoingBandwidth", 1, 1, 0xFFFFFF, 0xC08000},
    {"BandwidthWnd_OutgoingBandwidth", 2, 2, 0x00FF00, 0x008000},
    {"BandwidthWnd_OutgoingBandwidth", 3, 3, 0xFFFF00, 0xFF0000},
    {"BandwidthWnd_OutgoingBandwidth", 4, 4, 0xC08000, 0xC08080},
    {"BandwidthWnd_OutgoingBandwidth", 5, 5, 0xFF00FF, 0xFF00FF},
    {"BandwidthWnd_OutgoingBandwidth", 6, 6, 0x0080FF, 0x0070D0},
    {"BandwidthWnd_OutgoingBandwidth", 7, 7, 0x00FFFF, 0x008080},
    {"BandwidthWnd_OutgoingBandwidth", 8, 8, 0xFF8040, 0xFF0000},
    {"BrowseWnd_ColorBitrate", 0, 9, 0x0000FF, 0x0000FF},
    {"BrowseWnd_ColorBitrate", 10, 15, 0x00FFFF, 0x0070D0},
    {"BrowseWnd_ColorBitrate", 16, 32, 0x00FF00, 0x008000},
    {"BrowseWnd_ColorBitrate", 33, 39, 0xFFFF00, 0xFF0000},
    {"ChannelWnd_ColorSpeed", 0, 4, 0x0000FF, 0x0000FF},
    {"ChannelWnd_ColorSpeed", 5, 6, 0x00FFFF, 0x0070D0},
    {"ChannelWnd_ColorSpeed", 7, 10, 0x00FF00, 0x008000},
    {"OpenNapMessagesWnd_TopText", 0, 0, 0xFFFFFF, 0x400080},
    {"OpenNapMessagesWnd_TopText", 1, 1, 0xFF8000, 0xFF0000},
    {"OpenNapMessagesWnd_TopText", 2, 2, 0x80FF00, 0x0000FF},
    {"SearchWnd_ColorBitrate", 0, 9, 0x0000FF, 0x0000FF},
    {"SearchWnd_ColorBitrate", 10, 15, 0x00FFFF, 0x0070D0},
    {"SearchWnd_ColorBitrate", 16, 32, 0x00FF00, 0x008000},
    {"SearchWnd_ColorBitrate", 33, 39, 0xFFFF00, 0xFF0000},
    {"SearchWnd_ColorSpeed", 0, 4, 0x0000FF, 0x0000FF},
    {"SearchWnd_ColorSpeed", 5, 6, 0x00FFFF, 0x0070D0},
    {"SearchWnd_ColorSpeed", 7, 10, 0x00FF00, 0x008000},
    {"SharedFilesWnd_ColorBitrate", 0, 9, 0x0000FF, 0x0000FF},
    {"SharedFilesWnd_ColorBitrate", 10, 15, 0x00FFFF, 0x0070D0},
    {"SharedFilesWnd_ColorBitrate", 16, 30, 0x00FF00, 0x008000},
    {"SharedFilesWnd_ColorBitrate", 31, 31, 0xFFFF00, 0xFF0000},
    {"SharedFilesWnd_ColorVBitrate", 0, 2, 0x0000FF, 0x0000FF},
    {"SharedFilesWnd_ColorVBitrate", 3, 4, 0x00FFFF, 0x0070D0},
    {"SharedFilesWnd_ColorVBitrate", 5, 16, 0x00FF00, 0x008000},
    {"SharedFilesWnd_ColorVBitrate", 17, 31, 0xFFFF00, 0xFF0000},
    {"TransferWnd_ColorSpeed", 0, 4, 0x0000FF, 0x0000FF},
    {"TransferWnd_ColorSpeed", 5, 6, 0x00FFFF, 0x0070D0},
    {"TransferWnd_ColorSpeed", 7, 10, 0x00FF00, 0x008000},
};

}  // namespace

// Calls use once for each colour the scheme sets, first the single keys and then the families,
// both in table order. The callback must not be empty, as calling an empty std::function throws.
// The key view is good only during the call, so a callback that keeps the name has to copy it.
void ForEachBuiltinColor(int scheme, const std::function<void(std::string_view, uint32_t)>& use) {
    // Any other number, including 0 and negatives, gets the light colours rather than an error.
    const bool dark = scheme == 1;
    for (const PlainKey& k : kPlainKeys) {
        const int64_t v = dark ? k.dark : k.light;
        // An unset key is skipped, not reported as black, so the receiver can tell that it has no
        // value. The test must come before the cast, which would turn -1 into an ordinary-looking
        // number.
        if (v != kNotSet) use(k.key, static_cast<uint32_t>(v));
    }
    // One buffer serves all the family keys, so each new key overwrites the text that the previous
    // view pointed to.
    std::string key;
    for (const FamilyRange& f : kFamilies) {
        for (int n = f.first; n <= f.last; ++n) {
            // assign drops the previous key before the new one is built. For the prefix
            // TransferWnd_ColorSpeed and n = 5 this gives "TransferWnd_ColorSpeed[5]", reported as
            // 0x00FFFF in scheme 1 and 0x0070D0 otherwise.
            key.assign(f.prefix).append("[").append(std::to_string(n)).append("]");
            use(key, static_cast<uint32_t>(dark ? f.dark : f.light));
        }
    }
}

// Returns the same pairs in the same order as the walk. Keys the scheme leaves unset have no
// entry, so the result for scheme 1 is shorter than for the others.
std::vector<SchemeColor> BuiltinColorScheme(int scheme) {
    std::vector<SchemeColor> out;
    // Capturing out by reference works because the walk runs the callback before it returns and
    // does not store it. The std::string copy is needed since the view may point into the walk's
    // reused buffer.
    ForEachBuiltinColor(scheme, [&out](std::string_view key, uint32_t color) {
        out.push_back({std::string(key), color});
    });
    return out;
}

}  // namespace ui
