#pragma once
// The docked hotlist ("HotlistWnd"): the temporary, online and offline groups of the user lists
// as one owner-drawn list, each group under its header row, entries holding unread private
// messages with a blinking icon. Its menus open chats, messages, whois and browse windows
// through the main window and change the lists, the row templates and the auto-responder.
#include <QIcon>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/MenuModel.h"
#include "core/Setting.h"
#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/DockWnd.h"

class QPushButton;
class COwnerDataModel;
class CPanelManager;
class CUserLists;

class CHotlistWnd : public CDockWnd, public ISimpleWndRole, public IListRowPainter {
    Q_OBJECT
  public:
    enum Control : int {
        kIdList = 1500,
        kIdOptions = 1501,
    };
    enum Command : uint32_t {
        kCmdBrowse = 1700,
        kCmdWhois = 1701,
        kCmdIgnore = 1702,
        kCmdRename = 1703,
        kCmdRemove = 1704,
        kCmdChat = 1710,
        kCmdSendMessage = 1711,
        kCmdPermAdd = 1712,
        kCmdReceive = 1713,
        kCmdAddUser = 1800,
        kCmdPrivacy = 1801,
        kCmdConfirmRemove = 1802,
        kCmdBrowseOnDoubleClick = 1803,
        kCmdTemporaryTemplate = 1804,
        kCmdOfflineTemplate = 1805,
        kCmdOnlineTemplate = 1806,
        kCmdAutoResponders = 1850,
        kCmdNoAutoResponder = 1851,
        kCmdAutoResponder = 1900,  // + slot
        kCmdLastAutoResponder = 1999,
    };
    // Template slots by group code less one: temporary, online, offline.
    static constexpr size_t kTemplates = 3;
    static constexpr size_t kMaxTemplate = 1023;  // bytes
    static constexpr size_t kMaxRowText = 4095;   // bytes
    // What follows the row of a peer-network contact.
    static constexpr const char* kPeerNetRowNote = " (kept until Tulgo closes)";
    static constexpr size_t kMaxPromptText = 50;  // bytes
    static constexpr int kAutoResponderSlots = 50;
    static constexpr uint64_t kBlinkMs = 850;
    static constexpr int kMinWidth = 100;
    static constexpr const char* kDefaultTemplate = "%user% %network%";

    CHotlistWnd();
    ~CHotlistWnd() override;

    // Makes it the panel manager's "HotlistWnd" (WindowMakers().hotlistWnd).
    static void Register();

    // The template with every "%user%" and then every "%network%" replaced, left to right; a
    // peer-network text shows as its first five characters.
    static std::string ExpandTemplate(std::string_view pattern, std::string_view user,
                                      std::string_view network);

    // ISimpleWndRole
    bool CreateWnd() override;

    // CDockWnd
    void ReloadColors() override;
    void SaveLayout() override;

    // A button's or a menu's command; the row commands act on the last right-clicked row.
    void OnCommand(uint32_t id);
    // What a double click and a right click on a row do (header rows do nothing).
    void OnDoubleClickRow(int row);
    void OnContextMenuRow(int row);

    // The menus as they are shown: the row menu of a row, the options menu with its checks and
    // the auto-responder submenu, each made anew for every use.
    CMenuModel BuildRowMenu(int row) const;
    CMenuModel BuildOptionsMenu() const;
    CMenuModel BuildAutoResponderMenu() const;

    // The text a row shows.
    std::string RowText(int row) const;
    const std::string& Template(size_t slot) const { return m_templates.at(slot); }
    int BlinkPhase() const { return m_blinkPhase; }
    bool UnreadDrawn() const { return m_unreadDrawn; }
    CColumnListCtrl* List() const { return m_list; }
    QPushButton* OptionsButton() const { return m_options; }
    COwnerDataModel* Rows() const { return m_rows; }

    // IListRowPainter
    void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                 bool selected) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Class members, so the names cannot meet those of the folder's other files.
    static constexpr BoolSetting kBrowseOnDoubleClick{"Hotlist_DCBrowse", false};
    static constexpr BoolSetting kConfirmRemove{"Hotlist_ConfirmRemove", true};
    // By group code less one: temporary, online, offline.
    static constexpr StringSetting kTemplateKeys[kTemplates] = {
        {"Hotlist_TemporaryTemplate", kDefaultTemplate},
        {"Hotlist_OnlineTemplate", kDefaultTemplate},
        {"Hotlist_OfflineTemplate", kDefaultTemplate},
    };
    static constexpr size_t kTemporarySlot = 0;
    static constexpr size_t kOnlineSlot = 1;
    static constexpr size_t kOfflineSlot = 2;
    static constexpr int kIconSize = 16;
    static constexpr int kEntryIndent = 2;
    static constexpr int kIconSpace = 20;

    enum TextSlot : int {
        kTextAddUser = 1100,
        kTextAutoResponder = 1101,
        kTextPrivacy = 1102,
        kTextConfirmRemove = 1103,
        kTextBrowseOnDoubleClick = 1104,
        kTextTemporaryTemplateItem = 1105,
        kTextOfflineTemplateItem = 1106,
        kTextOnlineTemplateItem = 1107,
        kTextBrowse = 1108,
        kTextWhois = 1109,
        kTextIgnore = 1110,
        kTextRename = 1111,
        kTextRemove = 1112,
        kTextOptions = 1113,
        kTextChat = 1115,
        kTextSendMessage = 1116,
        kTextPermAdd = 1117,
        kTextReceive = 1118,
        kTextNotPersistent = 1119,
        kTextRenamePrompt = 1120,
        kTextRenameTitle = 1121,
        kTextRemoveQuestion = 1122,
        kTextTemplateUser = 1123,
        kTextTemplateNetwork = 1124,
        kTextTemporaryTemplateTitle = 1125,
        kTextOfflineTemplateTitle = 1126,
        kTextOnlineTemplateTitle = 1127,
        kTextAddRemove = 1128,
        kTextNone = 1129,
    };

    struct Colours {
        uint32_t background = 0;
        uint32_t highlight = 0;
        uint32_t divider = 0;
        std::array<uint32_t, kTemplates> text{};  // temporary, online, offline
    };
    struct Target {
        std::string network;
        std::string user;
        uint16_t browseValue = 0;
    };

    static CUserLists* Lists();
    static CPanelManager* Panels();
    static uint32_t ColourOf(const char* key);
    // A closed envelope: the user has a message waiting.
    static QIcon UnreadIcon();
    static std::string QuotesAsApostrophes(std::string text);
    void LayoutControls();
    void ShowOptionsMenu();
    void AddUser();
    void Rename();
    void Remove();
    void PermAdd();
    void ChangeTemplate(size_t slot, int titleSlot);
    void ReadTemplates();

    std::array<std::string, kTemplates> m_templates;
    Target m_target;
    QIcon m_unreadIcon;
    uint64_t m_lastBlink = 0;
    int m_blinkPhase = 0;  // 0 icons shown, 1 hidden
    bool m_unreadDrawn = false;
    bool m_created = false;
    Colours m_colours;

    CColumnListCtrl* m_list = nullptr;
    COwnerDataModel* m_rows = nullptr;
    QPushButton* m_options = nullptr;
};
