#pragma once
// The "TulgoPeerNet" page: connecting at start, the cache hosts the peer network starts from,
// the preferred region of peer caches; on its second tab the expert settings of a primary (the
// bandwidth allotted to the peer network, the search thread's priority and duty cycle,
// permission to run as a primary on a slow processor); on its third the servers of the setup
// wizard's connection test.
#include <functional>
#include <string>
#include <string_view>

#include "settings/windows/SettingsPage.h"

class CSettingsStore;
class IPeerNetControl;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
struct StringSetting;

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
    // The chosen lists' items stored, and the search thread told at once.
    void StoreSearchItems(bool priorityItem, bool dutyCycleItem);
    // The allotted bandwidth of the list's item given to the engine, and the throttle's limits
    // raised to what it needs.
    void StoreBandwidth();
    void ResetDefaults();
    void MakeTestServersTab(QWidget* tab);
    // A field of one entry a line at y, with the label of its problem below it.
    QPlainTextEdit* AddLinesField(int id, const char* name, int y, int height, QLabel*& problem,
                                  int problemId, const char* problemName);
    void CommitCacheHosts();
    void CommitTestHosts();
    // Stores what a field holds, or shows its problem; a stored list is shown as stored.
    using LinesCommit =
        std::function<bool(std::string_view lines, CSettingsStore& settings, std::string& problem)>;
    void CommitLines(QPlainTextEdit* field, QLabel* problemLabel, const StringSetting& setting,
                     const LinesCommit& commit);

    // The peer network engine, taken when the page is made; none in a client without it.
    IPeerNetControl* m_peer;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_autoConnect = nullptr;
    QPlainTextEdit* m_cacheHosts = nullptr;
    QLabel* m_cacheHostProblem = nullptr;
    QPlainTextEdit* m_testHosts = nullptr;
    QLabel* m_testHostProblem = nullptr;
    QComboBox* m_bandwidth = nullptr;
    QComboBox* m_priority = nullptr;
    QComboBox* m_dutyCycle = nullptr;
    QCheckBox* m_slowCpu = nullptr;
};
