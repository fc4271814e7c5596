#pragma once
// The Qt-free global objects of one client, built in start-up order and registered in
// services(), unregistered and destroyed in reverse. The client (app/ClientMain.cpp) builds the
// windows around it; the headless node (tests/node) drives it on the platform loop alone.
#include <functional>
#include <memory>
#include <vector>

#include "chat/UserLists.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "library/FindFileWorker.h"
#include "library/MediaInfoWorker.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "peernet/PeerDatagramSocket.h"
#include "transfers/IncomingFolder.h"
#include "transfers/TransferManager.h"

class CChannelManager;
class CEngineChannelSide;
class COpenNapNetwork;
class CPeerNetEngine;
class CUdpRequestService;

class CClientStack {
  public:
    // settingsReady runs once the settings store is registered and before any component that
    // reads settings is built (the node loads its data folder's file and its own values there).
    // The peer network engine is the first network, the OpenNap network the second; the others
    // follow in the given order.
    explicit CClientStack(const std::function<void(CSettingsStore&)>& settingsReady = {},
                          const std::vector<NetworkFactory>& moreNetworks = {});
    ~CClientStack();
    CClientStack(const CClientStack&) = delete;
    CClientStack& operator=(const CClientStack&) = delete;

    CPeerNetEngine* PeerNet() const;
    COpenNapNetwork* OpenNap() const;
    // The peer network's channels; null without the engine.
    CChannelManager* Channels() const { return m_channels.get(); }

    CLanguageTable language;
    CSettingsStore settings;

  private:
    struct Registration {
        Registration(CClientStack& stack, const std::function<void(CSettingsStore&)>& ready);
    };
    static std::vector<NetworkFactory> Factories(CClientStack& stack,
                                                 const std::vector<NetworkFactory>& more);

    Registration m_registration;

  public:
    // The contact store: the networks report sign-ons and messages to it while they live.
    CUserLists userLists;
    // Built before start-up: it must exist when the throttle and the engine are made.
    CPeerDatagramSocket datagrams;
    CBandwidthThrottle throttle;
    CBandwidthMonitor monitor;
    // Every connection registers with the socket manager, and the networks own connections
    // (the uplink, the secondaries): the manager is made before them and goes after them.
    CSocketManager socketManager;
    CNetworkManager networks;
    CIncomingConnections incoming;
    // The incoming folder: the downloads' destructors ask it to scan, so it outlives them.
    CIncomingFolder incomingFolder;
    // The one transfer manager, the incoming connections' receiver of "GET" and "SEND"
    // callers. Its downloads own connections: it goes before the socket manager.
    CTransferManager transfers;
    // The library's two workers; the media-info worker holds back while a walk runs. Their
    // threads start with the first job.
    CFindFileWorker findFileWorker;
    CMediaInfoWorker mediaInfoWorker{findFileWorker};

  private:
    // The peer network's datagram exchanges with users of other primaries; the engine calls it
    // and it calls the engine's deliveries, so it goes before the networks.
    std::unique_ptr<CUdpRequestService> m_udpRequests;
    // The peer network's channels: the engine calls them through services(); their connections
    // register with the socket manager, so they go before it.
    std::unique_ptr<CEngineChannelSide> m_channelSide;
    std::unique_ptr<CChannelManager> m_channels;
};
