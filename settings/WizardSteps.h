#pragma once
// The setup wizard's steps: which page each step shows, where Back and Next lead, and what
// entering the step does. Steps of 1000 and more make the manual path (proxy and port pages);
// the step at Finish alone decides whether the manual pages or the connection test's ports are
// written.
#include <optional>

enum class WizardPage {
    Welcome,
    UserName,
    Location,
    IncomingFolder,
    ConnectionType,
    ConnectionTest,
    OutgoingFailed,
    TcpFailed,
    UdpFailed,
    Proxy,
    TcpPort,
    UdpPort,
    ColorScheme,
    Finished,
};

// What entering a step does besides showing its page.
enum class WizardEntry {
    None,
    StartTest,            // the connection test starts afresh
    ClearOutgoingChoice,  // both radios of the outgoing-failed page cleared, Next disabled
    ShowTestTcpPort,      // the test's TCP port shown in the TCP-failed page's field
    ShowTestUdpPort,      // the same for the UDP port
    UpdateProxyControls,
};

namespace wizard {

inline constexpr int kWelcome = 0;
inline constexpr int kUserName = 1;
inline constexpr int kLocation = 2;
inline constexpr int kIncomingFolder = 3;
inline constexpr int kConnectionType = 6;
inline constexpr int kConnectionTest = 50;
inline constexpr int kOutgoingFailed = 55;
inline constexpr int kTcpFailed = 60;
inline constexpr int kUdpFailed = 65;
inline constexpr int kColorScheme = 100;
inline constexpr int kFinished = 110;
inline constexpr int kManualFirst = 1000;
inline constexpr int kProxy = 1080;
inline constexpr int kTcpPort = 1085;
inline constexpr int kUdpPort = 1090;
inline constexpr int kManualColorScheme = 1100;
inline constexpr int kManualFinished = 1110;

inline constexpr bool IsManual(int step) {
    return step >= kManualFirst;
}

}  // namespace wizard

// A step's page, its Back target and its plain Next target. The choice pages (outgoing failed,
// TCP and UDP failed) lead on by the user's choice (WizardChoiceNext); the test page and the
// finished pages have no Next step.
struct WizardStep {
    int step;
    WizardPage page;
    std::optional<int> back;
    std::optional<int> next;
    WizardEntry entry;
};

// The step's row; null for a number that is no step.
const WizardStep* FindWizardStep(int step);

// Where a move leads, and whether it selects the proxy page's "use a proxy" (true) or "no proxy"
// (false) radio on the way.
struct WizardMove {
    int step;
    std::optional<bool> useProxy;
};

// The outgoing-failed page's Next: retry the test, or configure a SOCKS proxy; none while
// neither radio is chosen.
enum class OutgoingFailedChoice { None, Retry, UseProxy };
std::optional<WizardMove> OutgoingFailedNext(OutgoingFailedChoice choice);
// The TCP-failed and UDP-failed pages' Next: give that part up (the colour page) or test again.
WizardMove PortFailedNext(bool giveUp);
// "Cancel Test / Manually Configure" on the test page and the two port-failure pages.
WizardMove ManualConfigure();
