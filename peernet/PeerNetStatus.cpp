/*
 * Builds the texts for the window title, the Networks window and the connection panel from the
 * context, without changing it. Each builder asks LacksCacheHost and NoCacheHostAnswers before it
 * falls back to the ordinary state, because both describe a node that is still connecting and
 * would otherwise read as just that. The title and the Networks window then split by mode: a
 * secondary shows its uplink, a primary its counts.
 */
#include "peernet/PeerNetStatus.h"

#include <cstdio>

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/SecondaryRegistry.h"

namespace peerstatus {

namespace {

// How much of the entries tried a line names: whole entries while they fit, each cut to the
// entry width, the first always.
constexpr size_t kTriedBytes = 64;
constexpr size_t kEntryBytes = 40;

// "a:1:2, b:3:4 and 3 more"
std::string TriedEntries(const CHostCache& cache) {
    const size_t count = cache.BootstrapCount();
    std::string list;
    size_t shown = 0;
    // shown outlives the loop as the number of entries named: with five entries and two shown, the
    // tail reads "and 3 more".
    for (; shown < count; ++shown) {
        const std::string_view whole = cache.GetBootstrapEntry(shown);
        std::string entry = CutText(whole, kEntryBytes);
        if (entry.size() < whole.size()) entry += "...";
        // The separator counts too: after 40 bytes an entry of 22 still fits (40 + 2 + 22 = 64),
        // one of 23 does not.
        if (shown > 0 && list.size() + 2 + entry.size() > kTriedBytes) break;
        if (shown > 0) list += ", ";
        list += entry;
    }
    if (shown < count)
        list += std::string(" ") + LangText(kTextAnd) + " " + std::to_string(count - shown) + " " +
                LangText(kTextMore);
    return list;
}

std::string NoAnswerLine(const CPeerNetContext& ctx) {
    return std::string(LangText(kTextNoAnswer)) + ": " + TriedEntries(*ctx.hostCache);
}

}  // namespace

// While connecting, an empty bootstrap list and no known host leave nothing to connect to; one
// known host is enough to make this false.
bool LacksCacheHost(const CPeerNetContext& ctx) {
    return ctx.ConnectionState() == 1 && ctx.hostCache->BootstrapCount() == 0 &&
           ctx.hostCache->HostCount() == 0;
}

bool NoCacheHostAnswers(const CPeerNetContext& ctx) {
    return ctx.ConnectionState() == 1 && ctx.hostCache->NoCacheHostAnswers();
}

std::string PanelText(const CPeerNetContext& ctx) {
    if (!ctx.running) return LangText(kTextOffline);
    if (LacksCacheHost(ctx)) return LangText(kTextNoCacheHost);
    if (NoCacheHostAnswers(ctx)) return NoAnswerLine(ctx);
    if (!ctx.primary) {
        const CPrimaryUplink* uplink = ctx.uplink.get();
        // After a start the uplink exists only from the next tick on; until then the panel reads
        // offline.
        if (!uplink) return LangText(kTextOffline);
        if (uplink->IsNegotiated()) return LangText(kTextOnline);
        if (uplink->State() == ConnState::Connecting) return uplink->StatusText();
        return "";
    }
    // The searches of the last whole minute: all of them, and those matched.
    const SearchEngineStats stats = ctx.search->Stats();
    char text[512];
    // With 30 searches matched and 10 dropped the end reads "40 / 30 SPPM".
    std::snprintf(text, sizeof text, "%s   %d %s    %d %s    %d / %d SPPM", LangText(kTextOnline),
                  static_cast<int>(ctx.links->CountNegotiated()), LangText(kTextPrimaryConnections),
                  static_cast<int>(ctx.secondaries->Count()), LangText(kTextSecondaryConnections),
                  static_cast<int>(stats.previousMatched + stats.previousDropped),
                  static_cast<int>(stats.previousMatched));
    return text;
}

std::string StatusBarText(const CPeerNetContext& ctx, int64_t wall) {
    if (!ctx.running) return "";
    if (LacksCacheHost(ctx)) return std::string("  <") + LangText(kTextNoCacheHost) + ">";
    if (NoCacheHostAnswers(ctx)) return "  <" + NoAnswerLine(ctx) + ">";
    // snprintf cuts at the buffer's size, so a long translation shortens the line instead of
    // overrunning it.
    char text[256];
    if (!ctx.primary) {
        const CPrimaryUplink* uplink = ctx.uplink.get();
        if (!uplink) return "";
        if (uplink->IsNegotiated()) {
            // Uptime in seconds: 3725 gives 1:02:05 and 125 gives 2:05; the hours appear from 3600
            // on.
            const uint64_t up = uplink->GetUptime();
            if (up >= 3600) {
                std::snprintf(text, sizeof text, "  <%s %d:%.2d:%.2d>", LangText(kTextOnline),
                              static_cast<int>(up / 3600), static_cast<int>(up / 60 % 60),
                              static_cast<int>(up % 60));
            } else {
                std::snprintf(text, sizeof text, "  <%s %d:%.2d>", LangText(kTextOnline),
                              static_cast<int>(up / 60), static_cast<int>(up % 60));
            }
            return text;
        }
        static constexpr const char* kDots[] = {"  <%s ..>", "  <%s. .>", "  <%s.. >"};
        // Adding 3 before the second remainder keeps the index in 0 to 2 for a negative clock as
        // well: -1 gives 2.
        std::snprintf(text, sizeof text, kDots[((wall % 3) + 3) % 3], LangText(kTextConnecting));
        return text;
    }
    const int links = static_cast<int>(ctx.links->CountNegotiated());
    const int secondaries = static_cast<int>(ctx.secondaries->Count());
    const SearchEngineStats stats = ctx.search->Stats();
    const int spm = static_cast<int>(stats.previousMatched + stats.previousDropped);
    // Without a link the text alternates each second between P=0 and P=_; one link stops the
    // blinking.
    if (links > 0 || wall % 2 == 0) {
        std::snprintf(text, sizeof text, "  <%s P=%d S=%d spm=%d>",
                      LangText(links > 0 ? kTextOnline : kTextSeeking), links, secondaries, spm);
    } else {
        std::snprintf(text, sizeof text, "  <%s P=_ S=%d spm=%d>", LangText(kTextSeeking),
                      secondaries, spm);
    }
    return text;
}

std::string StateCaption(const CPeerNetContext& ctx) {
    // Indexed by ConnectionState, so the order must stay stopped, connecting, connected.
    static constexpr int kSlots[] = {kTextOffline, kTextFinding, kTextReady};
    if (LacksCacheHost(ctx)) return LangText(kTextNoCacheHost);
    if (NoCacheHostAnswers(ctx)) return LangText(kTextNoAnswer);
    return LangText(kSlots[ctx.ConnectionState()]);
}

std::string StateDetail(const CPeerNetContext& ctx) {
    static constexpr int kSlots[] = {kTextDetailOffline, kTextDetailFinding, kTextDetailReady};
    if (LacksCacheHost(ctx)) return LangText(kTextDetailNoCacheHost);
    if (NoCacheHostAnswers(ctx))
        return std::string(LangText(kTextTried)) + " " + TriedEntries(*ctx.hostCache) + ". " +
               LangText(kTextDetailNoAnswer);
    return LangText(kSlots[ctx.ConnectionState()]);
}

}  // namespace peerstatus
