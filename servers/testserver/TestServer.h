#pragma once
// tulgo-testserver: the far end of the setup wizard's connection test on its TCP port (the
// client connects out and sends a probe; the server calls it back) and its UDP port (the probe
// datagram comes back), on the loop. Each caller has kDeadlineMs to send its probe.
#include <cstdint>
#include <string>

#include "platform/EventLoop.h"
#include "servers/common/DatagramPort.h"
#include "servers/common/ServerLog.h"
#include "servers/common/StreamServer.h"
#include "servers/common/SummaryLine.h"
#include "servers/testserver/ConnectBack.h"
#include "servers/testserver/TestService.h"

class CTestServer : private IDatagramSink {
  public:
    static constexpr uint16_t kDefaultTcpPort = 5690;
    static constexpr uint16_t kDefaultUdpPort = 5691;
    static constexpr uint64_t kDeadlineMs = 10000;
    static constexpr uint64_t kSummaryMs = 60000;

    struct Options {
        uint32_t bind = 0;
        uint16_t tcpPort = kDefaultTcpPort;
        uint16_t udpPort = kDefaultUdpPort;
        CTestService::Options service;
    };

    CTestServer(platform::EventLoop& loop, const CServerLog& log, const Options& options);
    ~CTestServer() override;
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    bool Start(std::string& error);
    uint16_t TcpPort() const { return m_tcp.Port(); }
    uint16_t UdpPort() const { return m_udp.Port(); }

    const CTestService& Service() const { return m_service; }
    size_t OpenConnections() const { return m_tcp.OpenConnections(); }
    size_t ActiveCalls() const { return m_calls.Active(); }
    std::string Summary();

  private:
    void SendDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) override;

    platform::EventLoop& m_loop;
    const CServerLog& m_log;
    Options m_options;
    CTestService m_service;
    CDatagramPort m_udp;
    CConnectBack m_calls;
    CStreamServer m_tcp;
    CSummaryLine m_summaryLine;
    uint64_t m_called = 0;
    uint64_t m_callsFailed = 0;
    uint64_t m_connectionsRefused = 0;
    uint64_t m_timeouts = 0;
    platform::EventLoop::TimerId m_summary = 0;
};
