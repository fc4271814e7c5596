#pragma once
// The "FileTransfers" page: the incoming folder, the automatic clean-ups of stalled and ended
// transfers, the transfer time-outs, the switch to the transfer window and the risky-file
// warning. The transfers read the keys when they apply them.
#include <array>

#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QCheckBox;
class QLabel;

class CFileTransfersPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kFolder = 1021;
    static constexpr int kChange = 1031;
    static constexpr int kReset = 1017;
    // The clean-ups' check boxes and fields, in the order of kTransferCleanups.
    static constexpr std::array<int, 5> kCleanupChecks = {1059, 1053, 1054, 1055, 1056};
    static constexpr std::array<int, 5> kCleanupFields = {1014, 1010, 1011, 1012, 1013};
    // The time-outs' fields, in the order of kTransferTimeouts.
    static constexpr std::array<int, 4> kTimeoutFields = {1016, 1036, 1037, 1038};
    static constexpr int kSwitchToTransfers = 1058;
    static constexpr int kExpanded = 1062;
    static constexpr int kSuppressForNow = 1057;
    static constexpr int kSuppressForGood = 1061;

    explicit CFileTransfersPage(QWidget* parent);
    static void Register();

  private:
    void ShowValues();
    // Stores every field and box of the page.
    void Store();
    void OnSuppressForGood();
    void OnChangeFolder();
    void ShowFolder();

    std::array<QCheckBox*, 5> m_cleanups{};
    std::array<CNumberEdit*, 5> m_seconds{};
    std::array<CNumberEdit*, 4> m_timeouts{};
    QCheckBox* m_switch;
    QCheckBox* m_expanded;
    QCheckBox* m_forNow;
    QCheckBox* m_forGood;
    QLabel* m_folder;
};
