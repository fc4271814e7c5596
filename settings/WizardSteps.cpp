/*
 * Holds the wizard's steps as one constant table and works out the moves that depend on a choice.
 * A caller looks up its step's row with FindWizardStep and follows back or next. Where next is
 * empty, either one of the functions below supplies the move or the path ends there. Nothing here
 * keeps state, so the current step stays with the caller.
 */
#include "settings/WizardSteps.h"

#include <array>

namespace {

using namespace wizard;
using E = WizardEntry;
using P = WizardPage;

constexpr std::optional<int> kNone;

// The colour and finished pages each stand under two steps, 100 and 1100, 110 and 1110, so the
// step and not the page tells which path the user took. Back to step 50 runs its StartTest entry
// again.
const std::array<WizardStep, 16> kSteps = {{
    {kWelcome, P::Welcome, kNone, kUserName, E::None},
    {kUserName, P::UserName, kWelcome, kLocation, E::None},
    {kLocation, P::Location, kUserName, kIncomingFolder, E::None},
    {kIncomingFolder, P::IncomingFolder, kLocation, kConnectionType, E::None},
    {kConnectionType, P::ConnectionType, kIncomingFolder, kConnectionTest, E::None},
    {kConnectionTest, P::ConnectionTest, kConnectionType, kNone, E::StartTest},
    {kOutgoingFailed, P::OutgoingFailed, kConnectionTest, kNone, E::ClearOutgoingChoice},
    {kTcpFailed, P::TcpFailed, kConnectionTest, kNone, E::ShowTestTcpPort},
    {kUdpFailed, P::UdpFailed, kConnectionTest, kNone, E::ShowTestUdpPort},
    {kProxy, P::Proxy, kConnectionTest, wizard::kTcpPort, E::UpdateProxyControls},
    {wizard::kTcpPort, P::TcpPort, kProxy, wizard::kUdpPort, E::None},
    {wizard::kUdpPort, P::UdpPort, wizard::kTcpPort, kManualColorScheme, E::None},
    {kColorScheme, P::ColorScheme, kConnectionTest, kFinished, E::None},
    {kManualColorScheme, P::ColorScheme, wizard::kUdpPort, kManualFinished, E::None},
    {kFinished, P::Finished, kColorScheme, kNone, E::None},
    {kManualFinished, P::Finished, kManualColorScheme, kNone, E::None},
}};

}  // namespace

// The row lives in the static table, so the pointer stays valid; gaps in the numbering, such as 4,
// give null.
const WizardStep* FindWizardStep(int step) {
    for (const WizardStep& s : kSteps)
        if (s.step == step) return &s;
    return nullptr;
}

std::optional<WizardMove> OutgoingFailedNext(OutgoingFailedChoice choice) {
    switch (choice) {
        case OutgoingFailedChoice::Retry:
            return WizardMove{kConnectionTest, std::nullopt};
        case OutgoingFailedChoice::UseProxy:
            return WizardMove{kProxy, true};
        case OutgoingFailedChoice::None:
            break;
    }
    return std::nullopt;
}

// Giving up leads to 100, below kManualFirst, so Finish still counts as the test's path.
WizardMove PortFailedNext(bool giveUp) {
    return WizardMove{giveUp ? kColorScheme : kConnectionTest, std::nullopt};
}

WizardMove ManualConfigure() {
    return WizardMove{kProxy, false};
}
