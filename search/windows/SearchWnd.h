#pragma once
// The docked search panel: two query fields, the filter, network and Auto buttons, the
// grouped result list and the ping of result hosts.
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Setting.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "search/ResultPinger.h"
#include "search/SearchRequest.h"
#include "search/SearchResultModel.h"
#include "search/SearchSettings.h"
#include "ui/windows/DockWnd.h"

class QLineEdit;
class QMenu;
class QPushButton;
class CSearchResultList;

class CSearchWnd : public CDockWnd, public ISearchWndRole {
    Q_OBJECT
  public:
    // Control and command ids.
    enum : int {
        kIdText1 = 1500,
        kIdText2 = 1501,
        kIdQuickA = 1504,
        kIdQuickB = 1505,
        kIdQuickC = 1506,
        kIdSearch = 1507,
        kIdSearchNew = 1508,
        kIdStop = 1509,
        kIdClose = 1510,
        kIdPingAll = 1511,
        kIdPingOnScreen = 1512,
        kIdShowFullPaths = 1513,
        kIdDownload = 1515,
        kIdManually = 1516,
        kIdFileTypeMenu = 1520,
        kIdConnectionMenu = 1521,
        kIdNetworkMenu = 1522,
        kIdAvailableOnTop = 1535,
        kIdAutoFS = 1536,
        kIdAutoEQ = 1537,
        kIdFocusFirst = 2000,
    };
    // The controls in the order Tab visits them (the list last).
    static constexpr std::array<int, 19> kFocusCycle = {
        kIdText1,        kIdText2,          kIdQuickA,         kIdQuickB,      kIdQuickC,
        kIdFileTypeMenu, kIdNetworkMenu,    kIdConnectionMenu, kIdSearch,      kIdSearchNew,
        kIdStop,         kIdClose,          kIdDownload,       kIdManually,    kIdAutoFS,
        kIdAutoEQ,       kIdAvailableOnTop, kIdShowFullPaths,  kIdPingOnScreen};
    // kIdPingAll then the list follow kFocusCycle.

    CSearchWnd();
    ~CSearchWnd() override;
    // Makes the panel manager's search panels of this class.
    static void Register();
    // Opens a new search panel that searches at once for the day's shared server lists, or for
    // shared colour schemes. Nothing happens without a main window.
    enum class Preset { kServerLists, kColourSchemes };
    static void OpenPresetSearch(Preset preset);

    // ISearchWndRole
    bool CreateFrom(ISearchWndRole* templateWnd) override;
    void SearchForFile(const std::string& fileName, const ContentHash& hash,
                       uint32_t fileSize) override;
    void SearchForName(const std::string& fileName) override;
    uint32_t SearchId() const override { return m_searchId; }
    void AddResult(std::unique_ptr<SearchResult> result) override;
    void SetSearchStatus(const SearchStatus& status) override;
    void RedrawResults() override;

    // Pings changed: re-sorts in the sort modes by ping, else repaints.
    void OnPingsChanged();

    void PingAll();
    void PingOnScreen();
    CResultPinger& Pinger() { return *m_pinger; }
    // Tests: the pinger over a socket of their own.
    void SetPingSocket(std::unique_ptr<IPingSocket> socket) {
        m_pinger = std::make_unique<CResultPinger>(m_pingSources, std::move(socket));
    }

    // CDockWnd
    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;
    void ReloadColors() override;
    void OnTick() override;
    void SaveLayout() override;

    // Every command of the panel, its menus and its list.
    void OnCommand(int id);
    void StartSearch();
    void StopSearch();
    void SearchInNewWindow();
    void SetAutoFS(uint32_t minutes);
    void SetAutoEQ(uint32_t count);
    // Tab (forward) and Shift+Tab.
    void CycleFocus(bool forward);

    uint32_t AutoFS() const { return m_autoFS; }
    uint32_t AutoEQ() const { return m_autoEQ; }
    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    CSearchResultList* List() const { return m_list; }
    QMenu* FileTypeMenu() const { return m_fileTypeMenu; }
    QMenu* ConnectionMenu() const { return m_connectionMenu; }
    QMenu* NetworkMenu() const { return m_networkMenu; }
    QMenu* AutoFSMenu() const { return m_autoFSMenu; }
    QMenu* AutoEQMenu() const { return m_autoEQMenu; }
    // The query as it stands in the controls.
    SearchQuery CurrentQuery() const;
    // The status strip's text: the results, or that they are awaited, and why the search waits
    // to be sent when it does.
    std::string StatusText() const;
    // Where the clear box lies.
    static QRect ClearBoxRect();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Window creation after CreatePanel: menus, controls, settings.
    bool Build();
    void BuildMenus();
    void BuildControls();
    void LayoutControls();
    void Post(int id);
    void RefreshFilterLabels();
    void SetFileTypeFilter(int command);
    void SetConnectionFilter(int command);
    void OnNetworkChosen(const std::string& text);
    void ShowMenuBelow(QMenu* menu, int buttonId, bool rightAligned);
    void OnFileTypeMenu();
    void OnConnectionMenu();
    void OnNetworkMenu();
    void OnAutoFSButton();
    void OnAutoEQButton();
    void OnFileTypeButton(int id);
    void OnDestroy();

    bool m_built = false;
    bool m_panel = false;  // created as a panel (not a template)
    bool m_destroyed = false;
    std::array<QPointer<QWidget>, 40> m_controls{};  // by id - 1500
    CSearchResultList* m_list = nullptr;
    QMenu* m_fileTypeMenu = nullptr;
    QMenu* m_connectionMenu = nullptr;
    QMenu* m_networkMenu = nullptr;
    QMenu* m_autoFSMenu = nullptr;
    QMenu* m_autoEQMenu = nullptr;

    // Query state.
    uint32_t m_searchId = 0;
    uint32_t m_fileTypeFilter = 2;
    uint32_t m_connectionFilter = 0;
    uint32_t m_usedFileType = 0;
    uint32_t m_usedConnection = 0;
    uint32_t m_hashSearchSize = 0;
    SearchStatus m_status;  // of the running search
    std::string m_lastText1, m_lastText2, m_lastNetwork;
    CSearchSpacing m_spacing;
    bool m_newCollapsed = true;
    uint32_t m_autoFS = 15;
    uint32_t m_autoEQ = 10;
    // Presets a template carries.
  public:
    bool serverListPreset = false;
    bool colourSchemePreset = false;

    uint32_t FileTypeFilter() const { return m_fileTypeFilter; }
    uint32_t ConnectionFilter() const { return m_connectionFilter; }
    bool Pending() const { return m_spacing.Pending(); }
    CSearchResultModel& Results() { return m_results; }

  private:
    CSearchResultModel m_results;
    CModelPingSources m_pingSources;
    std::unique_ptr<CResultPinger> m_pinger;
};
