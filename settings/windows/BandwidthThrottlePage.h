#pragma once
// The "BandwidthThrottle" page: a byte limit per direction, the throttle's interval and the
// bandwidth graph's averaging time, each handed to the throttle or the monitor at once. The
// limits' least values follow the peer network's mode, looked at again every second.
#include <QTimer>

#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QCheckBox;
class QComboBox;

class CBandwidthThrottlePage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kIncoming = 1010;
    static constexpr int kOutgoing = 1011;
    static constexpr int kIncomingOn = 1053;
    static constexpr int kOutgoingOn = 1054;
    static constexpr int kInterval = 1029;
    static constexpr int kAveraging = 1014;

    explicit CBandwidthThrottlePage(QWidget* parent);
    static void Register();

    // The fields' least values from the peer network's mode now (the page's timer calls it).
    void RefreshRanges();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void StoreLimit(CNumberEdit* field);
    void ShowLimits();
    // The chosen averaging time stored and given to the monitor.
    void StoreAveraging();

    CNumberEdit* m_incoming;
    CNumberEdit* m_outgoing;
    QCheckBox* m_incomingOn;
    QCheckBox* m_outgoingOn;
    QComboBox* m_interval;
    QComboBox* m_averaging;
    QTimer m_timer;
};
