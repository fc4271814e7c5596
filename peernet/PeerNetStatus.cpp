#include "peernet/PeerNetStatus.h"

#include <cstdio>

#include "core/LanguageTable.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/SecondaryRegistry.h"

namespace peerstatus {

bool LacksCacheHost(const CPeerNetContext& ctx) {
    return ctx.ConnectionState() == 1 && ctx.hostCache->BootstrapCount() == 0 &&
           ctx.hostCache->HostCount() == 0;
}

std::string PanelText(const CPeerNetContext& ctx) {
    if (!ctx.running) return LangText(kTextOffline);
    if (LacksCacheHost(ctx)) return LangText(kTextNoCacheHost);
    if (!ctx.primary) {
        const CPrimaryUplink* uplink = ctx.uplink.get();
        if (!uplink) return LangText(kTextOffline);
        if (uplink->IsNegotiated()) return LangText(kTextOnline);
        if (uplink->State() == ConnState::Connecting) return uplink->StatusText();
        return "";
    }
    // The searches of the last whole minute: all of them, and those matched.
    const SearchEngineStats stats = ctx.search->Stats();
    char text[512];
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
    char text[256];
    if (!ctx.primary) {
        const CPrimaryUplink* uplink = ctx.uplink.get();
        if (!uplink) return "";
        if (uplink->IsNegotiated()) {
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
        std::snprintf(text, sizeof text, kDots[((wall % 3) + 3) % 3], LangText(kTextConnecting));
        return text;
    }
    const int links = static_cast<int>(ctx.links->CountNegotiated());
    const int secondaries = static_cast<int>(ctx.secondaries->Count());
    const SearchEngineStats stats = ctx.search->Stats();
    const int spm = static_cast<int>(stats.previousMatched + stats.previousDropped);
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
    static constexpr int kSlots[] = {kTextOffline, kTextFinding, kTextReady};
    return LangText(LacksCacheHost(ctx) ? kTextNoCacheHost : kSlots[ctx.ConnectionState()]);
}

std::string StateDetail(const CPeerNetContext& ctx) {
    static constexpr int kSlots[] = {kTextDetailOffline, kTextDetailFinding, kTextDetailReady};
    return LangText(LacksCacheHost(ctx) ? kTextDetailNoCacheHost : kSlots[ctx.ConnectionState()]);
}

}  // namespace peerstatus
