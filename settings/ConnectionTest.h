#pragma once
// The setup wizard's automatic connection test, without windows: against the configured test
// servers it finds out whether this computer can connect out over TCP, be connected to on the
// TCP port and exchange datagrams on the UDP port. The furthest stage any server reached decides
// the wizard step that follows. It runs on the main loop with sockets of its own; the page that
// shows it reads the status slot and the progress and is told of every change and of the end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Setting.h"
#include "platform/EventLoop.h"
#include "platform/HostLookup.h"
#include "platform/Socket.h"
#include "settings/WizardSteps.h"

class IConnectionTestTap;

class CConnectionTest {
  public:
    // The test servers' names, separated by blanks; at most kMaxHosts are used. Empty as
    // shipped: no public test server exists.
    static constexpr StringSetting kTestHosts{"ConnectionTestHosts", ""};
    static constexpr size_t kMaxHosts = 8;

    static constexpr uint16_t kDefaultTcpPort = 6699;
    static constexpr uint16_t kDefaultUdpPort = 6257;
    static constexpr uint16_t kServerTcpPort = 5690;
    static constexpr uint16_t kServerUdpPort = 5691;

    static constexpr uint64_t kTickMs = 1000;
    static constexpr int kCountdownTicks = 5;
    static constexpr uint64_t kLookupTimeoutMs = 5000;
    static constexpr uint64_t kConnectTimeoutMs = 10000;
    static constexpr uint64_t kIncomingTimeoutMs = 10000;
    static constexpr uint64_t kDatagramTimeoutMs = 8000;

    // 0 idle or counting down; 1 lookup; 2 connecting out; 3 waiting to be connected to;
    // 4 waiting for a datagram; 5 every stage passed.
    enum Stage : int {
        kIdle = 0,
        kLookup = 1,
        kConnecting = 2,
        kIncoming = 3,
        kDatagram = 4,
        kPassed = 5
    };

    // The wizard steps a test ends with.
    static constexpr int kStepPassed = wizard::kColorScheme;
    static constexpr int kStepUdpFailed = wizard::kUdpFailed;
    static constexpr int kStepTcpFailed = wizard::kTcpFailed;
    static constexpr int kStepOutgoingFailed = wizard::kOutgoingFailed;
    static constexpr int kStepManual = wizard::kProxy;  // no test server is configured

    static constexpr int kTextInitializing = 5103;
    static constexpr int kTextLookup = 5104;
    static constexpr int kTextConnecting = 5105;
    static constexpr int kTextIncoming = 5106;
    static constexpr int kTextDatagram = 5107;
    static constexpr int kTextNoServers = 5108;

    // Starts a lookup of the name's IPv4 addresses; the answer comes later on the loop. 0 when
    // none started.
    using Resolver = std::function<uint64_t(const std::string& name, platform::HostLookupCallback)>;
    using RandomSource = std::function<uint8_t()>;

    // Hosts from kTestHosts; the system's lookup, the kernel's random bytes and the client's own
    // listener and datagram socket (when they exist) unless replaced below.
    explicit CConnectionTest(platform::EventLoop& loop);
    virtual ~CConnectionTest();
    CConnectionTest(const CConnectionTest&) = delete;
    CConnectionTest& operator=(const CConnectionTest&) = delete;

    // A fresh test: hosts shuffled, best stage 0, five ticks of countdown before the first host.
    // With no host configured the status says so at once and the test ends with kStepManual.
    void StartTest();
    // Stops whatever runs; nothing is reported.
    void StopTest();
    bool Running() const;

    // The ports tested; 0 stands for the default when a test starts.
    uint16_t TcpPort() const { return m_tcpPort; }
    uint16_t UdpPort() const { return m_udpPort; }
    void SetTcpPort(uint16_t port) { m_tcpPort = port; }
    void SetUdpPort(uint16_t port) { m_udpPort = port; }

    int Stage() const { return m_stage; }
    int BestStage() const { return m_bestStage; }
    int Countdown() const { return m_countdown; }
    // How many host names this test has tried.
    int HostIndex() const { return m_hostIndex; }
    // The language slot of the status line; 0 for an empty line.
    int StatusSlot() const;
    std::string StatusText() const;
    // The progress bar's position, 0 to 100.
    int Progress() const;

    // The host names in the order they are tried next; at most kMaxHosts are kept.
    void SetHosts(std::vector<std::string> hosts);
    const std::vector<std::string>& Hosts() const { return m_hosts; }

    // Called after every change of the status line or the progress.
    void SetOnStatus(std::function<void()> fn) { m_onStatus = std::move(fn); }
    // Called once when a test ends, with the wizard step that follows.
    void SetOnEnded(std::function<void(int step)> fn) { m_onEnded = std::move(fn); }

    // Replacements for tests.
    void SetResolver(Resolver resolver) { m_resolve = std::move(resolver); }
    void SetRandomSource(RandomSource random) { m_random = std::move(random); }
    // The sockets that may already hold the ports (null: none does).
    void SetTaps(IConnectionTestTap* tcp, IConnectionTestTap* udp);

  protected:
    // Starts the outgoing connect: 0 when it completed at once, platform::wsa::kWouldBlock when
    // its outcome comes as a connect event, else the error. The platform reports every outcome
    // as an event, even one that was known at once.
    virtual int StartConnect(platform::SocketHandle socket, uint32_t ipNet, uint16_t port);

  private:
    using Step = void (CConnectionTest::*)();

    void ShuffleHosts();
    void OnTick();
    void TryNextHost();
    void EndTest();
    void OnHostResolved(const platform::HostLookupAnswer& answer);
    void Connected();
    void ConnectedBack();
    void DatagramArrived();
    void CloseSockets();
    void SetStage(int stage);
    void ShowStatus();
    // Runs the step after the current event, unless the test has moved on by then.
    void PostStep(Step step);
    // A report of a tap, for the test as it stands now.
    std::function<void()> TapReport(Step step);
    // A socket whose awaited event, while the test is in the stage, runs onArrival; the event
    // with an error gives the host up.
    platform::SocketHandle OpenSocket(bool datagram, uint32_t events, uint32_t awaited, int stage,
                                      Step onArrival);
    void SendProbe(platform::SocketHandle socket, uint16_t port, bool datagram);

    platform::EventLoop& m_loop;
    platform::EventLoop::TimerId m_timer = 0;
    bool m_running = false;
    int m_countdown = 0;
    int m_stage = kIdle;
    int m_bestStage = kIdle;
    uint64_t m_stageStart = 0;
    uint16_t m_tcpPort = kDefaultTcpPort;
    uint16_t m_udpPort = kDefaultUdpPort;
    uint32_t m_serverIp = 0;  // network order
    platform::SocketHandle m_listening = platform::kInvalidSocket;
    platform::SocketHandle m_udp = platform::kInvalidSocket;
    platform::SocketHandle m_outgoing = platform::kInvalidSocket;
    uint64_t m_lookup = 0;
    int m_hostIndex = 0;
    bool m_noServers = false;
    std::vector<std::string> m_hosts;
    // Bumped whenever the test moves on: a posted step or a tap's report of an older one is
    // dropped, so two reasons to move on never skip a host.
    uint64_t m_epoch = 0;

    Resolver m_resolve;
    RandomSource m_random;
    bool m_tapsSet = false;
    IConnectionTestTap* m_tcpTap = nullptr;
    IConnectionTestTap* m_udpTap = nullptr;
    IConnectionTestTap* m_armedTap = nullptr;  // the tap waiting for the server now
    std::function<void()> m_onStatus;
    std::function<void(int)> m_onEnded;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
