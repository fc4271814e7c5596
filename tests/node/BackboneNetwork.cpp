#include "node/BackboneNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ChildProcess.h"

namespace node {

bool PollUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> LogLinesWith(const std::string& log, const std::string& prefix) {
    std::vector<std::string> found;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        if (log.compare(at, prefix.size(), prefix) == 0) found.push_back(log.substr(at, nl - at));
    return found;
}

CBackbone::CBackbone(const testsupport::TempDir& dir, const BackboneLayout& layout) : m_dir(dir) {
    auto wrapper = [&](const std::string& ip) {
        return layout.wrapper ? layout.wrapper(ip) : std::vector<std::string>{};
    };
    auto port = [](uint16_t fixed, bool udp) { return fixed ? fixed : testsupport::FreePort(udp); };
    auto incoming = [&](const std::string& ip) {
        std::filesystem::create_directories(Incoming(ip));
        return "IncomingFilePath=" + Incoming(ip);
    };
    const uint16_t firstTcp = port(layout.tcp, false), firstUdp = port(layout.udp, true);
    m_cacheHost =
        std::make_unique<CCacheHostProcess>(dir, layout.cacheHost, layout.primaries.at(0), firstUdp,
                                            firstTcp, wrapper(layout.cacheHost));
    if (m_cacheHost->Entry().empty()) return;
    for (size_t i = 0; i < layout.primaries.size(); ++i) {
        const std::string& ip = layout.primaries[i];
        std::vector<std::string> sets = kPrimarySettings;
        sets.push_back("ZOLP_CacheHosts=" + m_cacheHost->Entry());
        // Names ending in three digits, as a hosted channel takes them.
        sets.push_back("ZOLProtocol_ScreenName=p" + std::to_string(101 + i));
        sets.push_back(incoming(ip));
        sets.insert(sets.end(), layout.sets.begin(), layout.sets.end());
        m_primaries.push_back(std::make_unique<CPeerNode>(
            dir, ip, i == 0 ? firstTcp : port(layout.tcp, false),
            i == 0 ? firstUdp : port(layout.udp, true), sets, false, wrapper(ip)));
        EXPECT_EQ(m_primaries.back()->Run("peer start").back(), "ok");
    }
    for (size_t i = 0; i < layout.secondaries.size(); ++i) {
        const std::string& ip = layout.secondaries[i];
        std::vector<std::string> sets =
            SecondarySettings(m_cacheHost->Entry(), "s" + std::to_string(101 + i), 6);
        sets.push_back(incoming(ip));
        sets.insert(sets.end(), layout.sets.begin(), layout.sets.end());
        bool reachable = true;
        for (const std::string& u : layout.unreachable) reachable = reachable && u != ip;
        m_secondaries.push_back(
            std::make_unique<CPeerNode>(dir, ip, reachable ? port(layout.tcp, false) : 0,
                                        port(layout.udp, true), sets, false, wrapper(ip)));
        EXPECT_EQ(m_secondaries.back()->Run("peer start").back(), "ok");
    }
}

CPeerNode& CBackbone::Node(const std::string& ip) {
    for (auto* list : {&m_primaries, &m_secondaries})
        for (auto& n : *list)
            if (n->Bind() == ip) return *n;
    ADD_FAILURE() << "no node on " << ip;
    return *m_primaries.at(0);
}

bool CBackbone::WaitFormed(int timeoutSec) {
    if (m_primaries.empty()) return false;
    return PollUntil(
        [&] {
            for (auto& p : m_primaries) {
                auto s = p->Status();
                if (s["state"] != "2" || s["links"] == "0" || s["links"].empty()) return false;
            }
            for (auto& s : m_secondaries)
                if (s->Status()["uplink"] != "negotiated") return false;
            return true;
        },
        timeoutSec * 1000);
}

std::string CBackbone::PrimaryOf(const std::string& secondaryIp) {
    const std::string primary = Node(secondaryIp).Status()["primary"];
    return primary.substr(0, primary.find(':'));
}

CBackbone::User CBackbone::UserOf(const std::string& ip) {
    for (auto& s : m_secondaries) {
        if (s->Bind() != ip) continue;
        // A secondary's users are addressed through its primary.
        const std::string user = s->Status()["user"];
        return {Node(PrimaryOf(ip)).Status()["network"], user};
    }
    auto status = Node(ip).Status();
    return {status["network"], status["user"]};
}

std::string CBackbone::Logs() const {
    std::string logs = m_cacheHost ? "cachehost:\n" + m_cacheHost->Log() : "";
    for (auto* list : {&m_primaries, &m_secondaries})
        for (auto& n : *list) logs += "\n" + n->Bind() + ":\n" + n->Log();
    return logs;
}

}  // namespace node
