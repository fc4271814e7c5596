/*
 * Gives the operations overridden from CNetwork neutral bodies: void calls ignore their arguments,
 * and calls with a result return 0, false or an empty string. No body keeps state or writes to a
 * caller's out-parameter, so the order of calls makes no difference. A derived test network thus
 * shows just the effects of its own overrides. Since each signature is marked override, a changed
 * virtual in CNetwork stops the build here instead of leaving a stale stub.
 */
#pragma once
// A network that owns no network text and does nothing in every operation; test networks
// derive from it and override what they watch.
#include <string>
#include <string_view>
#include <vector>

#include "net/Network.h"

class NullNetwork : public CNetwork {
  public:
    // The name is taken by value and moved into CNetwork; explicit keeps a plain string from
    // turning into a network unasked.
    explicit NullNetwork(std::string name) : CNetwork(std::move(name)) {}

    void CancelSearch(std::optional<std::string_view>, uint32_t) override {}
    int GetChannelHostState(std::string_view) override { return 0; }
    // The string reference is left as the caller passed it, so whatever it held before the call is
    // still there.
    void HostChannel(std::string_view, std::string&) override {}
    int AcknowledgeMessage(std::string_view, std::string_view, uint32_t,
                           std::string_view) override {
        return 0;
    }
    void Disconnect() override {}
    void OnUploadStatusChanged() override {}
    std::string GetOwnName(std::string_view) override { return std::string(); }
    void Tick() override {}
    void Unignore(std::string_view, std::string_view) override {}
    void Ignore(std::string_view, std::string_view) override {}
    void RemoveFromHotlist(std::string_view, std::string_view) override {}
    void AddToHotlist(std::string_view, std::string_view) override {}
    void SendPrivateMessage(std::string_view, std::string_view, std::string_view) override {}
    void Browse(std::string_view, std::string_view) override {}
    void CancelBrowse(std::string_view, std::string_view) override {}
    void Whois(std::string_view, std::string_view) override {}
    void AcceptUpload(std::string_view, std::string_view, std::string_view) override {}
    void ReportUploadQueued(std::string_view, std::string_view, std::string_view, int) override {}
    void RefuseUpload(std::string_view, std::string_view, std::string_view, uint32_t) override {}
    void RequestPush(std::string_view, std::string_view, std::string_view) override {}
    void RequestDownload(std::string_view, std::string_view, std::string_view, int) override {}
    void Search(std::optional<std::string_view>, uint32_t, uint32_t, std::string_view,
                std::string_view) override {}
    void SendChannelText(const ChannelLine&) override {}
    void JoinChannel(std::string_view, std::string_view, std::string_view) override {}
    int PartChannel(std::string_view, std::string_view) override { return 0; }
    // The three list calls add nothing and return 0, so count and vector agree when the caller
    // passes an empty vector.
    size_t ListConnectedNetworks(std::vector<std::string>&) override { return 0; }
    size_t ListOfflineNetworks(std::vector<std::string>&) override { return 0; }
    size_t ListAllNetworks(std::vector<std::string>&) override { return 0; }
    bool OwnsUser(std::string_view) override { return false; }
    void RefreshChannelList(std::string_view) override {}
    void OnShutdown() override {}
    void OnIdle() override {}
};
