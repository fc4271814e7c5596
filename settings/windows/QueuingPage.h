#pragma once
// The "Queuing" page: how many downloads and uploads run at once (the transfer manager takes
// them at once) and the lower connection speed OpenNap servers are told while many uploads run
// (every network reports again at once).
#include <array>
#include <functional>

#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QCheckBox;
class QComboBox;

class CQueuingPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr std::array<int, 4> kQueueFields = {1010, 1011, 1012, 1013};
    static constexpr int kKickdown = 1053;
    static constexpr int kThreshold = 1016;
    static constexpr int kSpeed = 1014;

    explicit CQueuingPage(QWidget* parent);
    static void Register();

  private:
    void StoreQueue(size_t field);
    // Stores one kick-down setting and tells the networks.
    void StoreKickdown(const std::function<void(CSettingsStore&)>& store);
    // The kick-down's fields go with its check box.
    void EnableKickdown();

    std::array<CNumberEdit*, 4> m_queue{};
    QCheckBox* m_kickdown;
    CNumberEdit* m_threshold;
    QComboBox* m_speed;
};
