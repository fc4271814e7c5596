#pragma once
// tulgo-cachehost serve: the cache host's service on its UDP port and its TCP port, on the loop.
// Callers of the TCP port are greeted "1", send a handshake block and get the redirect answer;
// each has kDeadlineMs from its accept to the end.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "servers/cachehost/CacheHostService.h"
#include "servers/common/DatagramPort.h"
#include "servers/common/ServerLog.h"
#include "servers/common/StreamServer.h"
#include "servers/common/SummaryLine.h"

class CCacheHostServer : private IDatagramSink {
  public:
    static constexpr uint64_t kDeadlineMs = 10000;
    static constexpr uint64_t kExpiryMs = 1000;
    static constexpr uint64_t kSummaryMs = 60000;

    struct Options {
        uint32_t bind = 0;
        uint16_t udpPort = 0;
        uint16_t tcpPort = 0;
        CCacheHostService::Config service;
        std::vector<HostRecord> primaries;  // named by the operator, the first first
    };

    CCacheHostServer(platform::EventLoop& loop, const CServerLog& log, const Options& options);
    ~CCacheHostServer() override;
    CCacheHostServer(const CCacheHostServer&) = delete;
    CCacheHostServer& operator=(const CCacheHostServer&) = delete;

    // Binds both ports; error says which failed and why.
    bool Start(std::string& error);
    uint16_t UdpPort() const { return m_udp.Port(); }
    uint16_t TcpPort() const { return m_tcp.Port(); }

    const CCacheHostService& Service() const { return m_service; }
    size_t OpenConnections() const { return m_tcp.OpenConnections(); }
    // The counts since the last summary and the table sizes, in one line.
    std::string Summary();

  private:
    void SendDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) override;

    platform::EventLoop& m_loop;
    const CServerLog& m_log;
    Options m_options;
    CCacheHostService m_service;
    CDatagramPort m_udp;
    CStreamServer m_tcp;
    CSummaryLine m_summaryLine;
    uint64_t m_connectionsRefused = 0;
    uint64_t m_timeouts = 0;
    platform::EventLoop::TimerId m_expiry = 0;
    platform::EventLoop::TimerId m_summary = 0;
};
