#pragma once
// The "TulgoPeerNet" page: connecting at start, the cache hosts the peer network starts from,
// the preferred region of peer caches, and on its second tab the expert settings of a primary
// (the bandwidth allotted to the peer network, the search thread's priority and duty cycle,
// permission to run as a primary on a slow processor).
#include "settings/windows/SettingsPage.h"

class CLinesEdit;
class IPeerNetControl;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

class CPeerNetPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CPeerNetPage(QWidget* parent);

    QTabWidget* Tabs() const { return m_tabs; }

    static void Register();

  private:
    void MakeNetworkTab(QWidget* tab);
    void MakePrimaryTab(QWidget* tab);
    void ShowSearchItems();
    // The two lists' items stored, and the search thread told at once.
    void StoreSearchItems();
    // The allotted bandwidth of the list's item given to the engine, and the throttle's limits
    // raised to what it needs.
    void StoreBandwidth();
    void ResetDefaults();
    void CommitCacheHosts();

    // The peer network engine, taken when the page is made; none in a client without it.
    IPeerNetControl* m_peer;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_autoConnect = nullptr;
    CLinesEdit* m_cacheHosts = nullptr;
    QLabel* m_cacheHostProblem = nullptr;
    QComboBox* m_bandwidth = nullptr;
    QComboBox* m_priority = nullptr;
    QComboBox* m_dutyCycle = nullptr;
    QCheckBox* m_slowCpu = nullptr;
};
