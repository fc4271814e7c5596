/*
 * Shows the bandwidth limits, the throttle's interval and the averaging time, and stores each
 * change as the user makes it. A change to a limit, its box or the interval goes into the settings
 * first, and the throttle then loads them again; the averaging time goes to the bandwidth monitor
 * instead. The peer network's mode sets the limits' least values, so it is read afresh whenever
 * the page is shown, a limit is stored or the timer fires. Settings, throttle, monitor and peer
 * service may each be absent, and the step that needs them is then left out.
 */
#include "settings/windows/BandwidthThrottlePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QShowEvent>
#include <vector>

#include "core/SettingsStore.h"
#include "net/BandwidthThrottle.h"
#include "settings/TransferPages.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTimerMs = 1000;

struct PeerMode {
    bool primary = false;
    uint32_t limit = 0;
};

// Without a peer service, or in secondary mode, the result is the default: not primary, limit 0.
// The limit is asked for in primary mode alone.
PeerMode CurrentPeerMode() {
    IPeerBandwidth* peer = services().peerBandwidth;
    if (!peer || !peer->IsPrimary()) return {};
    return {true, peer->PrimaryBandwidthLimit()};
}

// Nineteen items from 50 ms to 950 ms, then "1 second" as the twentieth at index 19. The order
// matters, because ThrottleIntervalItem and CounterLimitOfItem convert between stored value and
// list index.
QStringList IntervalItems() {
    QStringList items;
    for (int ms = 50; ms < 1000; ms += 50) items << QStringLiteral("%1 ms").arg(ms);
    items << QStringLiteral("1 second");
    return items;
}

// Fourteen items, index 0 reading 2 seconds and index 13 reading 15. A change here has to be
// matched in AveragingItem and AveragingSecondsOfItem.
QStringList AveragingItems() {
    QStringList items;
    for (int s = 2; s <= 15; ++s) items << QStringLiteral("%1 seconds").arg(s);
    return items;
}

// Takes no values, since the throttle loads them from the settings; call it after the new value
// has been set, or the throttle keeps working with the old one.
void ReloadThrottle() {
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) throttle->LoadSettings();
}

}  // namespace

CBandwidthThrottlePage::CBandwidthThrottlePage(QWidget* parent) : CSettingsPage(parent) {
    // Each limit on one row with its box; the notes below, the expert's lists last.
    m_incomingOn = AddCheck(kIncomingOn, 7800, nullptr, 6, 4, 102);
    m_incoming = AddNumber(kIncoming, "incomingLimit", 108, 3, 48, 12, 0, kThrottleTypedMax);
    AddText(1018, 7801, 158, 3, 42, 16);
    m_outgoingOn = AddCheck(kOutgoingOn, 7802, nullptr, 6, 22, 102);
    m_outgoing = AddNumber(kOutgoing, "outgoingLimit", 108, 21, 48, 12, 0, kThrottleTypedMax);
    AddText(1021, 7803, 158, 21, 42, 16);
    AddText(1048, 7804, 6, 39, 194, 16);
    AddText(1127, 7805, 6, 56, 194, 24);
    AddText(1091, 7806, 6, 81, 194, 32);
    AddText(1103, 7807, 6, 114, 194, 32);
    AddText(1104, 7808, 6, 150, 62, 16);
    m_interval = AddList(kInterval, "throttleInterval", IntervalItems(), 6, 168, 60, 12);
    AddText(1105, 7809, 72, 150, 128, 32);
    AddText(1098, 7810, 6, 188, 118, 8);
    m_averaging = AddList(kAveraging, "averageDuration", AveragingItems(), 126, 186, 74, 12);

    const std::vector<SpinAcceleration> steps(kThrottleArrowSteps.begin(),
                                              kThrottleArrowSteps.end());
    for (CNumberEdit* field : {m_incoming, m_outgoing}) {
        field->SetAcceleration(steps);
        // Both fields share StoreLimit, which tells them apart by the captured pointer.
        connect(field, &CNumberEdit::Committed, this, [this, field] { StoreLimit(field); });
    }
    if (CSettingsStore* settings = Settings()) {
        // As stored: a value beyond the throttle's range shows its own item.
        const IntSetting& interval = CBandwidthThrottle::kCounterLimit;
        m_interval->setCurrentIndex(
            ThrottleIntervalItem(settings->GetInt(interval.key, interval.def)));
        m_averaging->setCurrentIndex(AveragingItem(settings->Get(kBandwidthAverageDuration)));
    }
    ShowLimits();
    RefreshRanges();

    // Qt emits clicked for the user's clicks and not for setChecked, so ShowLimits can fill the
    // boxes without writing anything back. The lists use activated for the same reason:
    // setCurrentIndex does not emit it.
    connect(m_incomingOn, &QCheckBox::clicked, this, [](bool on) {
        if (CSettingsStore* settings = Settings())
            settings->Set(CBandwidthThrottle::kIncomingEnabled, on);
        ReloadThrottle();
    });
    connect(m_outgoingOn, &QCheckBox::clicked, this, [](bool on) {
        if (CSettingsStore* settings = Settings())
            settings->Set(CBandwidthThrottle::kOutgoingEnabled, on);
        ReloadThrottle();
    });
    connect(m_interval, &QComboBox::activated, this, [](int item) {
        if (CSettingsStore* settings = Settings())
            settings->Set(CBandwidthThrottle::kCounterLimit, CounterLimitOfItem(item));
        ReloadThrottle();
    });
    connect(m_averaging, &QComboBox::activated, this, [this] { StoreAveraging(); });
    // A change between primary and secondary mode shows in the fields' least values at once.
    connect(&m_timer, &QTimer::timeout, this, [this] { RefreshRanges(); });
    // The timer starts with the page and keeps running while the page is hidden; as a member it
    // ends with the page.
    m_timer.start(kTimerMs);
}

// Each field gets two ranges: SetRange for typed values and SetStepRange for stepping, with
// separate least values and separate upper ends. Both pairs come from one reading of the mode, so
// they agree with each other.
void CBandwidthThrottlePage::RefreshRanges() {
    const PeerMode mode = CurrentPeerMode();
    const ThrottleMinimums typed = ThrottleTypedMinimums(mode.primary, mode.limit);
    const ThrottleMinimums shown = ThrottleShownMinimums(mode.primary, mode.limit);
    m_incoming->SetRange(typed.incoming, kThrottleTypedMax);
    m_incoming->SetStepRange(shown.incoming, kThrottleStepMax);
    m_outgoing->SetRange(typed.outgoing, kThrottleTypedMax);
    m_outgoing->SetStepRange(shown.outgoing, kThrottleStepMax);
}

void CBandwidthThrottlePage::showEvent(QShowEvent* event) {
    CSettingsPage::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Refilling the fields then would overwrite a number the user is still typing.
    if (event->spontaneous()) return;
    // The limits as the throttle holds them, for the mode of this moment; nothing is written.
    ShowLimits();
    RefreshRanges();
}

void CBandwidthThrottlePage::ShowLimits() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    // Unsigned as stored; a limit beyond the field is shown at the field's end, one below the
    // least the throttle takes in this mode as that least, the limit in force.
    const PeerMode mode = CurrentPeerMode();
    const ThrottleMinimums least = ThrottleShownMinimums(mode.primary, mode.limit);
    m_incoming->setText(QString::number(
        ShownThrottleLimit(settings->Get(CBandwidthThrottle::kIncomingLimit), least.incoming)));
    m_outgoing->setText(QString::number(
        ShownThrottleLimit(settings->Get(CBandwidthThrottle::kOutgoingLimit), least.outgoing)));
    m_incomingOn->setChecked(settings->Get(CBandwidthThrottle::kIncomingEnabled));
    m_outgoingOn->setChecked(settings->Get(CBandwidthThrottle::kOutgoingEnabled));
}

// The order counts: the ranges are brought up to date, WriteBack yields the limit under them, the
// limit is stored, and the throttle loads it last.
void CBandwidthThrottlePage::StoreLimit(CNumberEdit* field) {
    // The least value a typed limit or a step is raised to follows the mode of this moment.
    RefreshRanges();
    const int32_t limit = field->WriteBack();
    if (CSettingsStore* settings = Settings())
        settings->Set(field == m_incoming ? CBandwidthThrottle::kIncomingLimit
                                          : CBandwidthThrottle::kOutgoingLimit,
                      limit);
    ReloadThrottle();
}

// The monitor is given the value read back from the settings, not the list's own number, so it
// works with what a later read of the setting returns. The throttle takes no part in this and is
// not reloaded.
void CBandwidthThrottlePage::StoreAveraging() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    settings->Set(kBandwidthAverageDuration, AveragingSecondsOfItem(m_averaging->currentIndex()));
    if (IBandwidthMonitor* monitor = services().bandwidthMonitor)
        monitor->SetAverageDuration(settings->Get(kBandwidthAverageDuration));
}

void CBandwidthThrottlePage::Register() {
    RegisterSettingsPage("BandwidthThrottle",
                         [](QWidget* parent) { return new CBandwidthThrottlePage(parent); });
}
