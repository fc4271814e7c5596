/*
 * Runs a connection test as a chain of stages on the event loop: look up a test server, connect to
 * it, wait for its call back, then wait for a datagram. Socket events, tap reports and timer ticks
 * move the chain on; a failure or time-out goes to the next host, and EndTest reports the furthest
 * stage reached by any of them. Steps are mostly posted, tagged with m_epoch, so raising the epoch
 * cancels those still queued. m_stage decides which socket events still count, so it is set before
 * sockets are opened.
 */
#include "settings/ConnectionTest.h"

#include <algorithm>
#include <utility>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/ConnectionTestTap.h"
#include "net/IncomingConnections.h"
#include "net/LocalBinding.h"
#include "net/NetText.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "settings/TestProbe.h"

namespace {

constexpr int kListenBacklog = 5;
constexpr size_t kShuffledHosts = 4;
constexpr int kShufflePasses = 9;

// OnTick asks only for the stages from lookup to datagram, so the default stands for the datagram
// stage.
uint64_t StageTimeoutMs(int stage) {
    switch (stage) {
        case CConnectionTest::kLookup:
            return CConnectionTest::kLookupTimeoutMs;
        case CConnectionTest::kConnecting:
            return CConnectionTest::kConnectTimeoutMs;
        case CConnectionTest::kIncoming:
            return CConnectionTest::kIncomingTimeoutMs;
        default:
            return CConnectionTest::kDatagramTimeoutMs;
    }
}

// A null setting gives an empty list, which StartTest treats as having no servers.
std::vector<std::string> SplitHosts(const char* text) {
    std::vector<std::string> hosts;
    for (std::string_view host : SplitWords(text ? text : "")) hosts.emplace_back(host);
    return hosts;
}

}  // namespace

// The lookup and the random source are kept as callable members, and the rest of the class reaches
// them only through these.
CConnectionTest::CConnectionTest(platform::EventLoop& loop)
    : m_loop(loop), m_resolve(platform::StartHostLookup), m_random(RandomByte) {
    SetHosts(SplitHosts(ReadSetting(kTestHosts)));
    ShuffleHosts();
}

// Closing the sockets also disarms a tap that would still hold a report into this object.
CConnectionTest::~CConnectionTest() {
    CloseSockets();
    if (m_timer) m_loop.KillTimer(m_timer);
}

// Empty names are dropped before the list is cut to kMaxHosts, so they take no place from real
// ones.
void CConnectionTest::SetHosts(std::vector<std::string> hosts) {
    std::erase_if(hosts, [](const std::string& h) { return h.empty(); });
    if (hosts.size() > kMaxHosts) hosts.resize(kMaxHosts);
    m_hosts = std::move(hosts);
    m_hostIndex = 0;
}

// m_tapsSet records that the taps were chosen, even when both are null; StartTest then leaves them
// alone. Without a tap the test opens the ports itself.
void CConnectionTest::SetTaps(IConnectionTestTap* tcp, IConnectionTestTap* udp) {
    m_tcpTap = tcp;
    m_udpTap = udp;
    m_tapsSet = true;
}

bool CConnectionTest::Running() const {
    return m_running;
}

// Only the first four names move; the others are always tried last, in their order.
void CConnectionTest::ShuffleHosts() {
    m_hostIndex = 0;
    const size_t moved = std::min(kShuffledHosts, m_hosts.size());
    // Neighbours are swapped on the lowest bit of a random byte, nine passes over at most three
    // pairs. Writing i + 1 < moved keeps an empty list from underflowing the unsigned count.
    for (int pass = 0; pass < kShufflePasses; ++pass) {
        for (size_t i = 0; i + 1 < moved; ++i) {
            if (m_random() & 1) std::swap(m_hosts[i], m_hosts[i + 1]);
        }
    }
}

// May be called while a test runs: the new epoch drops that run's queued steps, and its sockets
// are closed before anything is set up again.
void CConnectionTest::StartTest() {
    ++m_epoch;
    CloseSockets();
    if (!m_tapsSet) {
        m_tcpTap = services().incomingConnections;
        // The cast gives null when there is no datagram socket or it is no tap, and the test then
        // binds the UDP port itself.
        m_udpTap = dynamic_cast<IConnectionTestTap*>(services().peerDatagramSocket);
    }
    ShuffleHosts();
    m_running = true;
    m_bestStage = kIdle;
    // Set before SetStage, which shows the status at once and would otherwise show the
    // initializing text.
    m_noServers = m_hosts.empty();
    m_countdown = 0;
    SetStage(kIdle);
    if (m_noServers) {
        // Nothing to test against: said at once, and the user configures by hand.
        PostStep(&CConnectionTest::EndTest);
        return;
    }
    m_countdown = kCountdownTicks;
    if (!m_timer) m_timer = m_loop.SetTimer(kTickMs, [this] { OnTick(); });
}

// Ends the test silently: unlike EndTest it does not call m_onEnded. The best stage is cleared
// after SetStage, which can only raise it.
void CConnectionTest::StopTest() {
    ++m_epoch;
    m_countdown = 0;
    m_running = false;
    m_noServers = false;
    if (m_timer) m_loop.KillTimer(m_timer);
    m_timer = 0;
    CloseSockets();
    SetStage(kIdle);
    m_bestStage = kIdle;
}

// Serves both as the countdown before the first host and as the watch on the stage time-outs. A
// time-out may be posted more than once, but the first TryNextHost to run raises the epoch and the
// others are dropped.
void CConnectionTest::OnTick() {
    const uint64_t now = platform::NowMs();
    if (m_stage >= kLookup && m_stage <= kDatagram) {
        ShowStatus();
        if (now - m_stageStart > StageTimeoutMs(m_stage)) PostStep(&CConnectionTest::TryNextHost);
    }
    if (m_countdown > 0) {
        // Keeping the stage start at the present stops the countdown from counting as elapsed
        // time.
        m_stageStart = now;
        m_stage = kIdle;
        ShowStatus();
        if (--m_countdown == 0) PostStep(&CConnectionTest::TryNextHost);
    }
}

// Abandons the present host and begins the next. m_hostIndex moves on as a name is taken, so it is
// also the number of hosts begun, which Progress uses.
void CConnectionTest::TryNextHost() {
    ++m_epoch;
    CloseSockets();
    if (m_hostIndex >= static_cast<int>(m_hosts.size())) {
        PostStep(&CConnectionTest::EndTest);
        return;
    }
    // The same number is bound here and named in the probe, so it has to be a real port before
    // either happens.
    if (m_tcpPort == 0) m_tcpPort = kDefaultTcpPort;
    if (m_udpPort == 0) m_udpPort = kDefaultUdpPort;
    SetStage(kLookup);
    const std::string name = m_hosts[static_cast<size_t>(m_hostIndex++)];
    m_lookup = m_resolve(
        name, [this, life = std::weak_ptr<int>(m_life)](const platform::HostLookupAnswer& answer) {
            // The answer may come after this object is gone; the weak pointer is tested before any
            // member is touched.
            if (!life.expired()) OnHostResolved(answer);
        });
    // Without a lookup the test ends with what it has.
    if (m_lookup == 0) PostStep(&CConnectionTest::EndTest);
}

void CConnectionTest::OnHostResolved(const platform::HostLookupAnswer& answer) {
    // CloseSockets zeroes m_lookup, so an answer for an abandoned host no longer matches.
    if (m_lookup == 0 || answer.handle != m_lookup) return;
    m_lookup = 0;
    // A name that resolves to this machine is no test server.
    if (platform::ErrorOf(answer.resultWord) != 0 || answer.addresses.empty() ||
        IsBlockedConnectTarget(answer.addresses.front(), kServerTcpPort)) {
        PostStep(&CConnectionTest::TryNextHost);
        return;
    }
    m_serverIp = answer.addresses.front();
    SetStage(kConnecting);
    // Only the connect matters, once: a connection known at once has moved on already.
    m_outgoing = OpenSocket(false, platform::kFdAll, platform::kFdConnect, kConnecting,
                            &CConnectionTest::Connected);
    int err = 0;
    // Port 0 leaves the choice of the local port to the system; only the server's port matters for
    // this connection.
    if (m_outgoing == platform::kInvalidSocket || !BindLocal(m_outgoing, 0, err)) {
        PostStep(&CConnectionTest::TryNextHost);
        return;
    }
    const int started = StartConnect(m_outgoing, m_serverIp, kServerTcpPort);
    if (started == 0) {
        Connected();
    } else if (started != platform::wsa::kWouldBlock) {
        PostStep(&CConnectionTest::TryNextHost);
    }
}

// Success means only that the attempt has begun; the connect event tells the outcome. A failure
// without an error code becomes kInvalid, because 0 would read as connected.
int CConnectionTest::StartConnect(platform::SocketHandle socket, uint32_t ipNet, uint16_t port) {
    int err = 0;
    if (!platform::ConnectSocket(socket, ipNet, port, err))
        return err ? err : platform::wsa::kInvalid;
    return platform::wsa::kWouldBlock;
}

// The way back must be ready before the probe is sent, since the probe is what prompts the server
// to call. The outgoing connection stays open meanwhile.
void CConnectionTest::Connected() {
    SetStage(kIncoming);
    if (m_listening != platform::kInvalidSocket) platform::CloseSocket(m_listening);
    m_listening = platform::kInvalidSocket;
    if (m_tcpTap && m_tcpTap->HoldsTestPort(m_tcpPort)) {
        // The client listens there itself: its listener tells of the server's call.
        m_armedTap = m_tcpTap;
        m_tcpTap->ReportNextFrom(m_serverIp, TapReport(&CConnectionTest::ConnectedBack));
    } else {
        // The server's call back is not taken: that it came is the answer.
        m_listening = OpenSocket(false, platform::kFdAll, platform::kFdAccept, kIncoming,
                                 &CConnectionTest::ConnectedBack);
        int err = 0;
        // The conditions run in order and stop at the first failure. Address reuse has to be set
        // before the bind to have an effect on it.
        if (m_listening == platform::kInvalidSocket ||
            !platform::SetReuseAddress(m_listening, err) ||
            !BindLocal(m_listening, m_tcpPort, err) ||
            !platform::ListenSocket(m_listening, kListenBacklog, err)) {
            PostStep(&CConnectionTest::TryNextHost);
            return;
        }
    }
    SendProbe(m_outgoing, m_tcpPort, false);
}

// The call back came, so TCP is proven. Its sockets and tap are released before the UDP port is
// tried.
void CConnectionTest::ConnectedBack() {
    SetStage(kDatagram);
    CloseSockets();
    const bool tapped = m_udpTap && m_udpTap->HoldsTestPort(m_udpPort);
    // Whatever arrives, from whoever: the port can receive.
    m_udp = OpenSocket(true, platform::kFdRead | platform::kFdWrite, platform::kFdRead, kDatagram,
                       &CConnectionTest::DatagramArrived);
    int err = 0;
    // Where the client's datagram socket holds the port, the probe goes out from another one
    // and the answer arrives there.
    if (m_udp == platform::kInvalidSocket || !platform::SetReuseAddress(m_udp, err) ||
        !BindLocal(m_udp, tapped ? 0 : m_udpPort, err)) {
        PostStep(&CConnectionTest::TryNextHost);
        return;
    }
    // The tap is armed before the probe goes out, so a quick answer is not missed. m_armedTap lets
    // CloseSockets disarm it.
    if (tapped) {
        m_armedTap = m_udpTap;
        m_udpTap->ReportNextFrom(m_serverIp, TapReport(&CConnectionTest::DatagramArrived));
    }
    SendProbe(m_udp, m_udpPort, true);
}

// The passed stage is recorded first, because EndTest judges by m_bestStage.
void CConnectionTest::DatagramArrived() {
    SetStage(kPassed);
    CloseSockets();
    PostStep(&CConnectionTest::EndTest);
}

void CConnectionTest::EndTest() {
    ++m_epoch;
    CloseSockets();
    // Both are copied before the reset below clears the best stage.
    const int best = m_bestStage;
    const bool noServers = m_noServers;
    if (m_timer) m_loop.KillTimer(m_timer);
    m_timer = 0;
    m_countdown = 0;
    m_running = false;
    SetStage(kIdle);
    m_bestStage = kIdle;
    // The result names the step after the furthest success over the hosts tried. If one host
    // reached the datagram stage and the next failed at lookup, the result is still a UDP failure.
    // Never getting past connecting leaves the outgoing failure.
    int step = kStepOutgoingFailed;
    if (noServers) {
        step = kStepManual;
    } else if (best >= kPassed) {
        step = kStepPassed;
    } else if (best == kDatagram) {
        step = kStepUdpFailed;
    } else if (best == kIncoming) {
        step = kStepTcpFailed;
    }
    // Called last, when the state is already idle, so the receiver may start a new test from here.
    if (m_onEnded) m_onEnded(step);
}

// Can be called at any time and repeatedly: handles and tap are reset after release. It leaves
// stage, timer and epoch to the caller.
void CConnectionTest::CloseSockets() {
    // A late answer of the lookup is then ignored by its handle.
    m_lookup = 0;
    for (platform::SocketHandle* s : {&m_outgoing, &m_listening, &m_udp}) {
        if (*s != platform::kInvalidSocket) platform::CloseSocket(*s);
        *s = platform::kInvalidSocket;
    }
    if (m_armedTap) m_armedTap->ReportNextFrom(0, nullptr);
    m_armedTap = nullptr;
}

void CConnectionTest::SetStage(int stage) {
    m_stageStart = platform::NowMs();
    m_stage = stage;
    // Relies on the stages being numbered in the order they are reached. Going back to idle for
    // another host does not lower it.
    m_bestStage = std::max(m_bestStage, stage);
    ShowStatus();
}

// Having no servers outranks the stage. 0 stands for no text, which StatusText turns into an empty
// string.
int CConnectionTest::StatusSlot() const {
    if (m_noServers) return kTextNoServers;
    switch (m_stage) {
        case kLookup:
            return kTextLookup;
        case kConnecting:
            return kTextConnecting;
        case kIncoming:
            return kTextIncoming;
        case kDatagram:
            return kTextDatagram;
        case kPassed:
            return 0;
        default:
            return kTextInitializing;
    }
}

std::string CConnectionTest::StatusText() const {
    const int slot = StatusSlot();
    return slot ? LangText(slot) : "";
}

// An estimate for a progress bar. During the countdown it grows by 4 a tick: 2 ticks left give 16.
// Later, the second host after 3000 ms gives 25 + 16 + 2 = 43 plus the stage's number, capped at
// 100.
int CConnectionTest::Progress() const {
    if (m_countdown > 0) return (6 - m_countdown) * 4;
    if (m_hostIndex == 0 && m_stage == kIdle) return 2;
    const uint64_t elapsed = platform::NowMs() - m_stageStart;
    const uint64_t value = 25 + 8 * static_cast<uint64_t>(m_hostIndex) +
                           static_cast<uint64_t>(m_stage) + elapsed / 1500;
    return static_cast<int>(std::min<uint64_t>(value, 100));
}

void CConnectionTest::ShowStatus() {
    if (m_onStatus) m_onStatus();
}

// Takes the epoch as it is when posting, so a step that raises the epoch must do so before it
// posts its successor.
void CConnectionTest::PostStep(Step step) {
    m_loop.Post([this, step, epoch = m_epoch, life = std::weak_ptr<int>(m_life)] {
        // The life test comes first: reading m_epoch of a destroyed object would be invalid.
        if (life.expired() || epoch != m_epoch) return;
        (this->*step)();
    });
}

// Guards a tap's report as PostStep guards a queued step, but runs the step directly. The epoch
// stays the same from arming until the test changes host or ends.
std::function<void()> CConnectionTest::TapReport(Step step) {
    return [this, step, epoch = m_epoch, life = std::weak_ptr<int>(m_life)] {
        if (life.expired() || epoch != m_epoch || g_appClosing) return;
        (this->*step)();
    };
}

// Gives either a socket ready to report its events or kInvalidSocket with nothing left to close.
// The callback is set before events are selected, so an early one finds its handler.
platform::SocketHandle CConnectionTest::OpenSocket(bool datagram, uint32_t events, uint32_t awaited,
                                                   int stage, Step onArrival) {
    int err = 0;
    platform::SocketHandle s =
        datagram ? platform::CreateUdpSocket(err) : platform::CreateTcpSocket(err);
    if (s == platform::kInvalidSocket) return s;
    auto onEvent = [this, awaited, stage, onArrival,
                    life = std::weak_ptr<int>(m_life)](uint32_t eventWord) {
        if (life.expired() || g_appClosing) return;
        // The handler acts only on the awaited event in its own stage. As onArrival moves the
        // stage on, a second event of the same kind is ignored.
        if (platform::EventOf(eventWord) != awaited || m_stage != stage) return;
        if (platform::ErrorOf(eventWord) != 0) {
            PostStep(&CConnectionTest::TryNextHost);
        } else {
            (this->*onArrival)();
        }
    };
    if (!platform::SetSocketCallback(s, std::move(onEvent)) ||
        !platform::SelectSocket(s, events, err)) {
        platform::CloseSocket(s);
        return platform::kInvalidSocket;
    }
    return s;
}

void CConnectionTest::SendProbe(platform::SocketHandle socket, uint16_t port, bool datagram) {
    TestProbeRandom random{};
    // The probe gets fresh random bytes each time it is built.
    for (uint8_t& r : random) r = m_random();
    const TestProbe probe = BuildTestProbe(port, random);
    int err = 0;
    // What becomes of the probe shows in the answer, or in its absence.
    if (datagram) {
        platform::SendToSocket(socket, probe.data(), probe.size(), m_serverIp, kServerUdpPort, err);
    } else {
        platform::SendSocket(socket, probe.data(), probe.size(), err);
    }
}
