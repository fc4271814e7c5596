#pragma once
// The docked list of one network's chat channels ("ChannelListWnd"): the channels the network
// delivers, a filter line that narrows them and joins a typed name, favourite channels, and a
// button that hosts (peer network) or creates (OpenNap) a channel. Joins go through the main
// window, which opens the channel window once the network accepts the join.
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/ChannelListModel.h"
#include "core/MenuModel.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/MessageBoxListener.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/DockWnd.h"

class QPushButton;
class CChatInputEdit;
class COwnerDataModel;

class CChannelListWnd : public CDockWnd,
                        public IChannelListWndRole,
                        public IListRowPainter,
                        public CMessageBoxListener {
    Q_OBJECT
  public:
    enum Control : int {
        kIdList = 1500,
        kIdFilterLine = 1502,
        kIdFilterToggle = 1503,
        kIdJoin = 1504,
        kIdFavorites = 1505,
        kIdClose = 1506,
        kIdJoinSelected = 1507,
        kIdFetch = 1508,
        kIdHost = 1509,
    };
    enum Command : uint32_t {
        kCmdStart = 1600,
        kCmdJoinRow = 1700,
        kCmdAddFavorite = 1701,
        kCmdCopyName = 1702,
        kCmdFavorite = 1800,        // + slot: join it
        kCmdRemoveFavorite = 1900,  // + slot: remove it
        kCmdLastFavorite = 1999,
    };
    static constexpr uint32_t kNoticeBox = 256;
    static constexpr uint32_t kAlreadyHostingBox = 257;
    // The filter timer's value before the first edit: above the count, so it does nothing.
    static constexpr int kFilterIdle = 100;

    CChannelListWnd();
    ~CChannelListWnd() override;

    // Makes it the panel manager's "ChannelListWnd" (WindowMakers().channelListWnd).
    static void Register();

    // The favourites of the network's kind; the channel window's menu adds them too.
    static void AddFavorite(std::string_view channel, std::string_view network);
    static void RemoveFavorite(std::string_view channel, std::string_view network);

    // IChannelListWndRole
    bool CreateWnd(const std::string& network) override;
    std::string NetworkName() const override { return m_network; }
    void RefreshList() override;
    void AddChannel(std::string_view channel, uint32_t userCount, uint32_t userLimit,
                    std::string_view topic) override;
    void SetListComplete(bool complete) override { m_complete = complete; }

    // CDockWnd
    void ReloadColors() override;
    void OnTick() override;
    void SaveLayout() override;

    // A button's, a menu's or the window's own command.
    void OnCommand(uint32_t id);
    // The filter applied now.
    void ApplyFilter();
    // A click on the header of column 0, 1 or 2.
    void ClickColumn(int column);
    // Selects a row of the view (-1: none).
    void SelectRow(int row);

    CMenuModel BuildRowMenu() const;
    CMenuModel BuildFavoritesMenu() const;

    bool IsPeerNetwork() const { return m_peerNetwork; }
    const CChannelListModel& Entries() const { return m_entries; }
    const ChannelListEntry* SelectedEntry() const;
    std::string StatusText() const;
    int FilterTimer() const { return m_filterTimer; }
    CColumnListCtrl* List() const { return m_list; }
    CChatInputEdit* FilterLine() const { return m_filterLine; }
    QPushButton* Button(int id) const;
    // The cells of a shown row as drawn: name, users, topic.
    std::array<std::string, 3> Cells(int row) const;

    // IListRowPainter
    void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                 bool selected) override;
    // CMessageBoxListener
    int OnResult(uint32_t boxId, int button) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Colours {
        uint32_t background = 0;
        uint32_t highlight = 0;
        uint32_t text = 0;
    };

    void LayoutControls();
    void SaveColumns();
    void OnDestroy();
    void OnFilterEdited();
    void OnFilterToggled(bool checked);
    void OnSelectionChanged();
    void JoinTyped();
    void JoinEntry(const ChannelListEntry* entry);
    void Join(const std::string& channel);
    void HostOrCreate();
    void HostAndJoin(const std::string& text);
    void ShowBox(uint32_t boxId, uint32_t flags, const std::string& text, int width,
                 int focusButton, const char* caption1, const char* caption2);
    void ShowFavoritesMenu();
    void OnFavoriteCommand(uint32_t id);
    std::string FilterText() const;
    bool CanHost() const;

    std::string m_network;
    bool m_peerNetwork = false;
    CChannelListModel m_entries;
    bool m_fetched = false;
    bool m_complete = false;
    bool m_refreshPending = false;
    bool m_hostShown = false;
    bool m_created = false;
    bool m_destroyed = false;
    bool m_applying = false;
    int m_filterTimer = kFilterIdle;
    std::string m_pendingHost;
    Colours m_colours;

    CColumnListCtrl* m_list = nullptr;
    COwnerDataModel* m_rows = nullptr;
    CChatInputEdit* m_filterLine = nullptr;
    std::array<QPushButton*, 7> m_buttons{};  // 1503 to 1509
};
