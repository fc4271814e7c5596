/*
 * Constructs the client's components as members, publishes their addresses in services() and links
 * those that call one another directly. The constructor's body then adds the parts that need the
 * peer network engine. The destructor's body withdraws and unlinks while the members are still
 * alive, because C++ destroys them only after it, in reverse order of declaration.
 */
#include "app/ClientStack.h"

#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "opennap/OpenNapNetwork.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/UdpRequestService.h"
#include "platform/HostLookup.h"

// Runs as the initializer of m_registration, which is declared between settings and userLists:
// after the two objects it publishes, before the constructors of the members below. Moving that
// member would change what those constructors find.
CClientStack::Registration::Registration(CClientStack& stack,
                                         const std::function<void(CSettingsStore&)>& ready) {
    services().language = &stack.language;
    services().settings = &stack.settings;
    if (ready) ready(stack.settings);
}

std::vector<NetworkFactory> CClientStack::Factories(CClientStack& stack,
                                                    const std::vector<NetworkFactory>& more) {
    std::vector<NetworkFactory> all;
    all.push_back([&stack] { return std::make_unique<CPeerNetEngine>(&stack.datagrams); });
    all.push_back([] { return std::make_unique<COpenNapNetwork>(); });
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

CClientStack::CClientStack(const std::function<void(CSettingsStore&)>& settingsReady,
                           const std::vector<NetworkFactory>& moreNetworks)
    : m_registration(*this, settingsReady), networks(Factories(*this, moreNetworks)) {
    services().userLists = &userLists;
    services().peerDatagramSocket = &datagrams;
    services().bandwidthThrottle = &throttle;
    throttle.SetDatagramSocket(&datagrams);
    services().bandwidthMonitor = &monitor;
    services().networkManager = &networks;
    services().socketManager = &socketManager;
    services().incomingConnections = &incoming;
    services().incomingFolder = &incomingFolder;
    services().transferManager = &transfers;
    incoming.SetTransferReceiver(&transfers);
    services().findFileWorker = &findFileWorker;
    services().mediaInfoWorker = &mediaInfoWorker;
    // Without an engine the three pointers stay null and no channel manager is published.
    if (CPeerNetEngine* engine = PeerNet()) {
        m_udpRequests = std::make_unique<CUdpRequestService>(engine->Context());
        engine->SetUdpRequests(m_udpRequests.get());
        m_channelSide = std::make_unique<CEngineChannelSide>(*engine);
        m_channels = std::make_unique<CChannelManager>(*m_channelSide);
        services().channelManager = m_channels.get();
    }
}

CClientStack::~CClientStack() {
    // Withdrawn before the manager is destroyed, and only when the entry is still this stack's
    // own.
    if (services().channelManager == m_channels.get()) services().channelManager = nullptr;
    // The manager was built on the channel side, so it goes first.
    m_channels.reset();
    m_channelSide.reset();
    // The engine outlives this body and would otherwise keep a pointer to the freed request
    // service.
    if (CPeerNetEngine* engine = PeerNet()) engine->SetUdpRequests(nullptr);
    m_udpRequests.reset();
    services().mediaInfoWorker = nullptr;
    services().findFileWorker = nullptr;
    incoming.SetTransferReceiver(nullptr);
    services().transferManager = nullptr;
    services().incomingFolder = nullptr;
    services().incomingConnections = nullptr;
    platform::AbandonHostLookups();
    services().socketManager = nullptr;
    services().networkManager = nullptr;
    services().bandwidthMonitor = nullptr;
    throttle.SetDatagramSocket(nullptr);
    services().bandwidthThrottle = nullptr;
    services().peerDatagramSocket = nullptr;
    services().userLists = nullptr;
    services().settings = nullptr;
    services().language = nullptr;
}

// The cast gives null for a null network as well as for one of another type.
CPeerNetEngine* CClientStack::PeerNet() const {
    return dynamic_cast<CPeerNetEngine*>(networks.FindPeerNet());
}

COpenNapNetwork* CClientStack::OpenNap() const {
    return dynamic_cast<COpenNapNetwork*>(networks.FindOpenNap());
}
