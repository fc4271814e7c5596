/*
 * Builds the search window's controls and menus, keeps the chosen filters and turns button, menu
 * and key input into numeric commands. OnCommand is the hub: it starts and stops searches, changes
 * filters and passes the ids it does not know to the result list. StartSearch reads the fields,
 * clears the old results and hands a prepared query to the network manager under a new search id.
 * Results then collect in m_results, and OnTick brings the list up to date. OnDestroy must run
 * before the list goes, because it cancels the search and saves the columns.
 */
#include "search/windows/SearchWnd.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetworkManager.h"
#include "net/SearchCounter.h"
#include "platform/Clock.h"
#include "search/FilterMenus.h"
#include "search/SearchFilters.h"
#include "search/windows/AutoValueMenus.h"
#include "search/windows/SearchResultList.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

// The rows of the controls in dialog units.
constexpr int kRowA = 9, kRowB = 22, kRowC = 35, kRowD = 48, kRowHeight = 13;

// The store may be null, so the helpers below fall back: reads give the setting's built-in default
// and writes are dropped.
CSettingsStore* SearchSettings() {
    return services().settings;
}

int SearchReadInt(const IntSetting& s) {
    return SearchSettings() ? SearchSettings()->Get(s) : s.def;
}

bool ReadBool(const BoolSetting& s) {
    return SearchSettings() ? SearchSettings()->Get(s) : s.def;
}

template <class S, class V>
void Write(const S& s, V value) {
    if (SearchSettings()) SearchSettings()->Set(s, value);
}

// Null when the master window is missing or is no CPanelManager, so callers test the result before
// they use it.
CPanelManager* SearchPanels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

std::string SearchLang(int slot) {
    return LangText(slot);
}

// Walks submenus recursively. Entries without data, such as separators, stay uncheckable because
// they stand for no command.
void MakeCommandsCheckable(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            MakeCommandsCheckable(sub);
        else if (action->data().isValid())
            action->setCheckable(true);
    }
}

}  // namespace

// The ping callback uses m_list without a test, so it may run no earlier than Build has created
// the list.
CSearchWnd::CSearchWnd()
    : CDockWnd("SearchWnd"),
      m_spacing(platform::NowMs()),
      m_pingSources(m_results, [this] { OnPingsChanged(); }),
      m_pinger(std::make_unique<CResultPinger>(m_pingSources)) {
    setObjectName("SearchWnd");
    Build();
}

// Installs the factory through which other code makes this window without naming its class. The
// caller receives a plain new object and has to see to its deletion.
void CSearchWnd::Register() {
    WindowMakers().searchWnd = []() -> CDockWnd* { return new CSearchWnd(); };
}

// The template is a complete window on the stack, so its constructor runs Build as for a real one.
// It never becomes a panel, which keeps OnDestroy from saving its columns, and its posted focus
// command is dropped when it goes out of scope.
void CSearchWnd::OpenPresetSearch(Preset preset) {
    CPanelManager* panels = SearchPanels();
    if (!panels) return;
    // A template that is never shown: the new panel takes the preset from it.
    CSearchWnd from;
    from.serverListPreset = preset == Preset::kServerLists;
    from.colourSchemePreset = preset == Preset::kColourSchemes;
    panels->NewSearchWnd(&from);
}

// Members are destroyed before the QWidget base deletes its children. Left to Qt, the list would
// outlive m_results, to which it holds a reference, so it is deleted here by hand. OnDestroy comes
// first because saving the columns still needs the list.
CSearchWnd::~CSearchWnd() {
    OnDestroy();
    // The list reads the results until it goes.
    delete m_list;
    m_list = nullptr;
}

// Control ids count up from 1500 and index m_controls directly: id 1503 is slot 3. An id outside
// the array gives null rather than a bad access, which lets OnCommand and others pass ids freely.
QWidget* CSearchWnd::Control(int id) const {
    const int at = id - 1500;
    if (at < 0 || at >= static_cast<int>(m_controls.size())) return nullptr;
    return m_controls[static_cast<size_t>(at)];
}

// Gives null for an unknown id and also for a control that is no push button, such as the text
// fields.
QPushButton* CSearchWnd::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

// The top follows the dialog units of row A, while the 15 by 42 size is in pixels. Painting and
// the mouse hit test share this rectangle, and the text fields start at pixel 15 to clear it.
QRect CSearchWnd::ClearBoxRect() {
    return QRect(0, ui::DialogUnitsY(kRowA), 15, 42);
}

// m_panel is set once the base class has succeeded. OnDestroy reads it to tell a real panel from a
// template, and saves the columns for a panel alone.
bool CSearchWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    if (!CDockWnd::CreatePanel(title, smallIcon)) return false;
    m_panel = true;
    // The default width of the file column follows the panel's width.
    LayoutControls();
    m_list->LoadColumns();
    return true;
}

// Fills a new panel from a template window. With a null template, or one that is no CSearchWnd,
// the panel keeps the values Build gave it and still counts as created. The filters are assigned
// straight to the members, so opening a window this way does not overwrite the stored last
// choices.
bool CSearchWnd::CreateFrom(ISearchWndRole* templateWnd) {
    if (!CreatePanel("", mainwnd::SmallIconAt(mainwnd::kIconSearch))) return false;
    auto* from = dynamic_cast<CSearchWnd*>(templateWnd);
    if (!from) return true;
    auto* text1 = qobject_cast<QLineEdit*>(Control(kIdText1));
    auto* text2 = qobject_cast<QLineEdit*>(Control(kIdText2));
    // A preset sets the first text and the file type and leaves the other fields as Build made
    // them. Without a preset flag the template is an ordinary search window whose fields are
    // copied.
    if (from->serverListPreset || from->colourSchemePreset) {
        text1->setText(ui::ToQString(from->serverListPreset
                                         ? ServerListPresetText(time(nullptr))
                                         : std::string(kColourSchemePresetText)));
        m_fileTypeFilter =
            from->serverListPreset ? kServerListPresetFilter : kColourSchemePresetFilter;
    } else {
        text1->setText(qobject_cast<QLineEdit*>(from->Control(kIdText1))->text());
        text2->setText(qobject_cast<QLineEdit*>(from->Control(kIdText2))->text());
        SetAutoFS(from->m_autoFS);
        SetAutoEQ(from->m_autoEQ);
        m_fileTypeFilter = from->m_fileTypeFilter;
        m_connectionFilter = from->m_connectionFilter;
        Button(kIdNetworkMenu)->setText(from->Button(kIdNetworkMenu)->text());
    }
    RefreshFilterLabels();
    // The search is not started here. It is marked pending, and OnTick posts the search command
    // when m_spacing reports it due.
    m_spacing.SetPending();
    return true;
}

// Menus and controls come first, because the filter setters and label refreshes below write to the
// buttons. The steps after them read stored settings into the members, the buttons and the results
// model.
bool CSearchWnd::Build() {
    BuildMenus();
    BuildControls();
    // The filters at creation: a default choice, else the last one.
    const int fileDefault = SearchReadInt(kSearchDefaultFileType);
    // The default setting is stored one higher than the filter, so that 0 can mean "use the last
    // choice". A stored 4 gives filter 3, and a stored 1 gives filter 0. The other three defaults
    // below work the same way.
    m_fileTypeFilter = static_cast<uint32_t>(fileDefault != 0 ? fileDefault - 1
                                                              : SearchReadInt(kSearchLastFileType));
    const int connDefault = SearchReadInt(kSearchDefaultConnType);
    m_connectionFilter = static_cast<uint32_t>(
        connDefault != 0 ? connDefault - 1 : SearchReadInt(kSearchLastConnType));
    const int fs = SearchReadInt(kSearchDefaultAutoFS);
    SetAutoFS(static_cast<uint32_t>(fs != 0 ? fs - 1 : SearchReadInt(kSearchLastAutoFS)));
    const int eq = SearchReadInt(kSearchDefaultAutoEQ);
    SetAutoEQ(static_cast<uint32_t>(eq != 0 ? eq - 1 : SearchReadInt(kSearchLastAutoEQ)));
    qobject_cast<QPushButton*>(Control(kIdShowFullPaths))
        ->setChecked(ReadBool(kSearchShowFullPaths));
    qobject_cast<QPushButton*>(Control(kIdAvailableOnTop))
        ->setChecked(ReadBool(kSearchAvailableOnTop));
    m_results.SetSortMode(static_cast<uint32_t>(SearchReadInt(kSearchSortMode)));
    m_results.SetShowFullPaths(ReadBool(kSearchShowFullPaths));
    m_results.SetAvailableOnTop(ReadBool(kSearchAvailableOnTop));
    // These three start as the current choices, so that SearchInNewWindow has something to go back
    // to before a first search has run.
    m_lastNetwork = ui::ToBytes(Button(kIdNetworkMenu)->text());
    m_usedFileType = m_fileTypeFilter;
    m_usedConnection = m_connectionFilter;
    RefreshFilterLabels();
    ReloadColors();
    LayoutControls();
    // Posted rather than called, so the focus is set after construction, once control is back in
    // the event loop.
    Post(kIdFocusFirst);
    m_built = true;
    return true;
}

void CSearchWnd::BuildMenus() {
    // The filter menus as the search page of the SearchSettings window has them too; every command
    // carries a check mark for the current choice.
    const auto fromModel = [this](const CMenuModel& model) {
        // The menu is released from its smart pointer because this window, passed as its parent,
        // now owns it.
        QMenu* menu = ui::BuildMenu(model, this).release();
        MakeCommandsCheckable(menu);
        // Qt emits triggered on the top menu for actions in its submenus too, so one connection
        // covers the whole tree. Actions without data carry no command and are ignored.
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            if (action->data().isValid()) OnCommand(action->data().toInt());
        });
        return menu;
    };
    m_fileTypeMenu = fromModel(*MakeFileTypeMenu());
    m_connectionMenu = fromModel(*MakeConnectionMenu());

    m_networkMenu = new QMenu(this);

    const auto command = [this](int id) { OnCommand(id); };
    m_autoFSMenu = MakeAutoFSMenu(
        this, SearchLang(1902),
        [](int m) { return SearchLang(1900) + " " + std::to_string(m) + " " + SearchLang(1901); },
        command);
    m_autoEQMenu = MakeAutoEQMenu(this, SearchLang(1903), command);
}

void CSearchWnd::BuildControls() {
    // Registers a control under its id for Control and Button, and installs the event filter that
    // gives Return and Tab their meaning in this window. An id below 1500 would wrap to a huge
    // index here, since this path has no range check.
    const auto place = [this](QWidget* w, int id) {
        w->setProperty("controlId", id);
        m_controls[static_cast<size_t>(id - 1500)] = w;
        w->installEventFilter(this);
    };
    for (int id : {kIdText1, kIdText2}) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(id == kIdText1 ? "searchText" : "searchText2");
        edit->setFont(ui::ProgramDynFont());
        // Typed input; what goes out is cut again to 64 bytes.
        edit->setMaxLength(64);
        place(edit, id);
        connect(edit, &QLineEdit::returnPressed, this, [this] { Post(kIdSearch); });
    }
    const auto button = [&](int id, const std::string& caption, const char* name, bool check) {
        auto* b = new QPushButton(ui::ToQString(caption), this);
        b->setObjectName(name);
        b->setCheckable(check);
        b->setAutoDefault(false);
        place(b, id);
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    };
    button(kIdQuickA, ReadQuickCaption(SearchSettings(), 0), "quickA", false);
    button(kIdQuickB, ReadQuickCaption(SearchSettings(), 1), "quickB", false);
    button(kIdQuickC, ReadQuickCaption(SearchSettings(), 2), "quickC", false);
    button(kIdFileTypeMenu, "", "fileType", false);
    button(kIdNetworkMenu, SearchLang(1935), "network", false);
    button(kIdConnectionMenu, "", "connection", false);
    button(kIdSearch, SearchLang(1907), "search", false);
    button(kIdSearchNew, SearchLang(1908), "searchInNewWindow", false);
    button(kIdStop, SearchLang(1909), "stop", false);
    button(kIdClose, SearchLang(1910), "close", false);
    button(kIdDownload, SearchLang(1915), "download", false);
    button(kIdManually, SearchLang(1916), "manuallyResume", false);
    button(kIdAutoFS, "", "autoFindSources", false);
    button(kIdAutoEQ, "", "autoEnterQueue", false);
    button(kIdAvailableOnTop, SearchLang(1914), "availableFilesOnTop", true);
    button(kIdShowFullPaths, SearchLang(1913), "showFullPaths", true);
    button(kIdPingOnScreen, SearchLang(1912), "pingOnScreen", false);
    button(kIdPingAll, SearchLang(1911), "pingAll", false);
    m_list = new CSearchResultList(this, m_results);
    m_list->setObjectName("results");
    // Both the list and its viewport are watched, because key events can arrive at either one.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
}

// Runs on creation and on each resize. The controls stand at fixed dialog units, and just the list
// takes up the window's changing width and height.
void CSearchWnd::LayoutControls() {
    struct Spot {
        int id, x0, x1, y;
    };
    // x0 and x1 are left and right edges, so the width is their difference: 223 to 304 is 81
    // units.
    const Spot spots[] = {
        {kIdQuickA, 0, 36, kRowC},          {kIdQuickB, 36, 72, kRowC},
        {kIdQuickC, 72, 110, kRowC},        {kIdFileTypeMenu, 110, 222, kRowC},
        {kIdNetworkMenu, 0, 110, kRowD},    {kIdConnectionMenu, 110, 222, kRowD},
        {kIdSearchNew, 223, 304, kRowC},    {kIdStop, 223, 264, kRowD},
        {kIdClose, 264, 304, kRowD},        {kIdDownload, 305, 386, kRowA},
        {kIdManually, 387, 468, kRowA},     {kIdAutoFS, 305, 386, kRowB},
        {kIdAutoEQ, 387, 468, kRowB},       {kIdAvailableOnTop, 305, 386, kRowC},
        {kIdPingOnScreen, 305, 386, kRowD}, {kIdPingAll, 387, 468, kRowD},
    };
    for (const Spot& s : spots)
        mainwnd::PlaceInDialogUnits(Control(s.id), s.x0, s.y, s.x1 - s.x0, kRowHeight);
    // The search button spans two rows: from unit 9 it is 26 high and ends at 35, where row C
    // begins.
    mainwnd::PlaceInDialogUnits(Control(kIdSearch), 223, kRowA, 81, 2 * kRowHeight);
    for (int id : {kIdText1, kIdText2}) {
        QWidget* edit = Control(id);
        const int top = ui::DialogUnitsY(id == kIdText1 ? kRowA : kRowB);
        // The height is the difference of two converted edges rather than a converted height. The
        // first field thus ends on the very pixel where the second begins, whatever the rounding.
        edit->setGeometry(15, top, ui::DialogUnitsX(222) - 15,
                          ui::DialogUnitsY((id == kIdText1 ? kRowA : kRowB) + kRowHeight) - top);
    }
    QWidget* full = Control(kIdShowFullPaths);
    const int left = ui::DialogUnitsX(386) + 1;
    full->setGeometry(left, ui::DialogUnitsY(kRowC), ui::DialogUnitsX(468) - left,
                      ui::DialogUnitsY(kRowC + kRowHeight) - ui::DialogUnitsY(kRowC));
    full->setFont(ui::ProgramNormalFont());
    const int listTop = ui::DialogUnitsY(72) + 3;
    // The list leaves room for the status strip below it. The height is held at 0 when the window
    // is too low for both.
    m_list->setGeometry(0, listTop, width(), std::max(0, height() - kStripHeight - listTop));
}

// Runs a command from the event loop, after the current event handler has returned. The guarded
// pointer and the timer's context object both drop the command if the window is deleted before
// then.
void CSearchWnd::Post(int id) {
    QPointer<CSearchWnd> self = this;
    QTimer::singleShot(0, this, [self, id] {
        if (self) self->OnCommand(id);
    });
}

void CSearchWnd::OnCommand(int id) {
    // Commands posted before the window closed can still arrive afterwards, and must not start a
    // search or touch settings.
    if (m_destroyed) return;
    switch (id) {
        case 1:
        case kIdSearch:
            StartSearch();
            return;
        case kIdQuickA:
        case kIdQuickB:
        case kIdQuickC:
            OnFileTypeButton(id);
            return;
        case kIdSearchNew:
            SearchInNewWindow();
            return;
        case kIdStop:
            StopSearch();
            return;
        case kIdClose:
            close();
            return;
        case kIdFileTypeMenu:
            OnFileTypeMenu();
            return;
        case kIdConnectionMenu:
            OnConnectionMenu();
            return;
        case kIdNetworkMenu:
            OnNetworkMenu();
            return;
        case kIdAutoFS:
            OnAutoFSButton();
            return;
        case kIdAutoEQ:
            OnAutoEQButton();
            return;
        case kIdShowFullPaths:
            // Qt flips a checkable button before it emits clicked, so isChecked already gives the
            // new state.
            Write(kSearchShowFullPaths, Button(kIdShowFullPaths)->isChecked());
            m_list->OnShowFullPaths();
            return;
        case kIdAvailableOnTop:
            Write(kSearchAvailableOnTop, Button(kIdAvailableOnTop)->isChecked());
            m_list->OnAvailableOnTop();
            return;
        case kIdPingAll:
            PingAll();
            return;
        case kIdPingOnScreen:
            PingOnScreen();
            return;
        case kIdFocusFirst:
            if (QWidget* edit = Control(kIdText1)) edit->setFocus();
            return;
        default:
            break;
    }
    // The remaining ids are sorted by range: the two automatic settings first, then 2500 to 2999
    // for connection, 3000 to 3499 for file type and 4000 to 4499 for networks. A new command must
    // stay out of these ranges to reach the list.
    if (const std::optional<uint32_t> minutes = AutoFSForCommand(id)) {
        SetAutoFS(*minutes);
        // The member is stored, not the requested value, because SetAutoFS may have clamped it.
        Write(kSearchLastAutoFS, static_cast<int>(m_autoFS));
    } else if (const std::optional<uint32_t> count = AutoEQForCommand(id)) {
        SetAutoEQ(*count);
        Write(kSearchLastAutoEQ, static_cast<int>(m_autoEQ));
    } else if (id >= 2500 && id <= 2999) {
        SetConnectionFilter(id);
    } else if (id >= 3000 && id <= 3499) {
        SetFileTypeFilter(id);
    } else if (id >= 4000 && id <= 4499) {
        // Network ids are handed out afresh each time the menu opens, so the id has meaning only
        // together with the menu's present entries. The entry's text is what gets chosen.
        for (QAction* a : m_networkMenu->actions())
            if (a->data().toInt() == id) OnNetworkChosen(ui::ToBytes(a->text()));
    } else if (m_list) {
        m_list->OnCommand(id);
    }
}

// Changes the value and the button label but stores nothing. OnCommand does the storing, so Build
// and CreateFrom can call this without altering the last choice.
void CSearchWnd::SetAutoFS(uint32_t minutes) {
    m_autoFS = ClampAutoFS(minutes);
    if (QPushButton* b = Button(kIdAutoFS)) b->setText(ui::ToQString(FormatAutoFSLabel(m_autoFS)));
}

void CSearchWnd::SetAutoEQ(uint32_t count) {
    m_autoEQ = ClampAutoEQ(count);
    if (QPushButton* b = Button(kIdAutoEQ)) b->setText(ui::ToQString(FormatAutoEQLabel(m_autoEQ)));
}

// Takes the menu command, not the filter: 3005 selects filter 5. The choice is also stored as the
// last one, so callers with a bare filter add 3000 first.
void CSearchWnd::SetFileTypeFilter(int command) {
    m_fileTypeFilter = static_cast<uint32_t>(command - 3000);
    RefreshFilterLabels();
    Write(kSearchLastFileType, static_cast<int>(m_fileTypeFilter));
}

void CSearchWnd::SetConnectionFilter(int command) {
    m_connectionFilter = static_cast<uint32_t>(command - 2500);
    RefreshFilterLabels();
    Write(kSearchLastConnType, static_cast<int>(m_connectionFilter));
}

// The three quick ids must be consecutive, as their distance from kIdQuickA picks the setting.
// Filters 0 to 254 are applied; a negative value or one from 255 up leaves the current filter
// alone.
void CSearchWnd::OnFileTypeButton(int id) {
    const int filter = SearchReadInt(kSearchQuickFilters.at(static_cast<size_t>(id - kIdQuickA)));
    if (filter >= 0 && filter < 255) SetFileTypeFilter(3000 + filter);
}

// Cuts an entry down to its bracketed network name: "[Net] host:8888" becomes "[Net]". Text
// without brackets is kept whole, and anything shorter than two characters is ignored. The
// button's caption is the only place the current choice is kept, and CurrentQuery reads it from
// there.
void CSearchWnd::OnNetworkChosen(const std::string& chosen) {
    std::string text = chosen;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos) text.resize(close + 1);
    }
    if (text.size() < 2) return;
    Button(kIdNetworkMenu)->setText(ui::ToQString(text));
}

void CSearchWnd::ShowMenuBelow(QMenu* menu, int buttonId, bool rightAligned) {
    PopupBelow(menu, Control(buttonId), rightAligned);
}

void CSearchWnd::OnFileTypeMenu() {
    // The clamp changes the filter itself and not just the check mark, so a search started
    // afterwards uses 143 too.
    if (m_fileTypeFilter >= 144) m_fileTypeFilter = 143;
    CheckOnlyCommand(m_fileTypeMenu, 3000 + static_cast<int>(m_fileTypeFilter));
    ShowMenuBelow(m_fileTypeMenu, kIdFileTypeMenu, true);
}

void CSearchWnd::OnConnectionMenu() {
    // A value above 10 falls back to filter 0, for the next search as well as for the check mark.
    if (m_connectionFilter > 10) m_connectionFilter = 0;
    CheckOnlyCommand(m_connectionMenu, 2500 + static_cast<int>(m_connectionFilter));
    ShowMenuBelow(m_connectionMenu, kIdConnectionMenu, true);
}

void CSearchWnd::OnNetworkMenu() {
    // Rebuilt at each opening, so it lists the networks connected at that moment. Clearing also
    // deletes the old actions with their connections.
    m_networkMenu->clear();
    const auto add = [this](int id, const std::string& text) {
        QAction* a = m_networkMenu->addAction(ui::ToQString(text));
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(4000, SearchLang(1935));
    m_networkMenu->addSeparator();
    add(4001, "Tulgo Peer Network");
    int id = 4002;
    if (CNetworkManager* manager = services().networkManager) {
        for (const std::string& name : manager->ListConnectedNetworks(false)) {
            // Ids from 4002 to 4499 leave room for 498 names. Further ones are skipped, because
            // OnCommand would not take 4500 for a network.
            if (name == "Tulgo" || id > 4499) continue;
            add(id++, name);
        }
    }
    ShowMenuBelow(m_networkMenu, kIdNetworkMenu, false);
}

void CSearchWnd::OnAutoFSButton() {
    PopupAutoFSMenu(m_autoFSMenu, Control(kIdAutoFS), m_autoFS);
}

void CSearchWnd::OnAutoEQButton() {
    PopupAutoEQMenu(m_autoEQMenu, Control(kIdAutoEQ), m_autoEQ);
}

void CSearchWnd::CycleFocus(bool forward) {
    std::vector<QWidget*> cycle;
    for (int id : kFocusCycle) cycle.push_back(Control(id));
    cycle.push_back(Control(kIdPingAll));
    cycle.push_back(m_list);
    QWidget* focus = QApplication::focusWidget();
    // The viewport can be the focus widget in the list's place, but the cycle holds the list
    // itself.
    if (focus == m_list->viewport()) focus = m_list;
    auto it = std::find(cycle.begin(), cycle.end(), focus);
    QWidget* next = cycle.front();
    if (it != cycle.end()) {
        const size_t at = static_cast<size_t>(it - cycle.begin());
        // Going back adds size minus 1 instead of subtracting 1, which would wrap the unsigned
        // index at 0. In a cycle of 5, position 0 goes back to (0 + 4) % 5 = 4. A focus outside
        // the cycle leads to its first control.
        next = cycle[(at + (forward ? 1 : cycle.size() - 1)) % cycle.size()];
    }
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(next)) edit->selectAll();
}

// Sees the keys before the watched control does. Returning true consumes them, so Return starts a
// search even when a button or the list has the focus, and Qt's own tab order does not move the
// focus a second time.
bool CSearchWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Post(kIdSearch);
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Qt usually reports Shift+Tab as Key_Backtab, but Key_Tab with the Shift modifier is
            // taken as backwards too.
            CycleFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return CDockWnd::eventFilter(watched, event);
}

void CSearchWnd::paintEvent(QPaintEvent* event) {
    CDockWnd::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height() - kStripHeight),
                     ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    const QRect label(18, 0, ui::DialogUnitsX(200) - 18, ui::DialogUnitsY(9));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     ui::ToQString(SearchLang(1928)));
    // The clear box: a raised square with CLEAR reading upwards.
    const QRect box = ClearBoxRect();
    painter.fillRect(box, ui::SystemColor(ui::SysColor::BtnFace));
    painter.setPen(ui::SystemColor(ui::SysColor::BtnHighlight));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnShadow));
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    // The saved state brings back the unrotated coordinates and the font; without the restore
    // below, the legend would be drawn turned on its side.
    painter.save();
    painter.translate(box.center());
    painter.rotate(-90);
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    QFont small = ui::ProgramNormalFont();
    small.setPixelSize(9);
    painter.setFont(small);
    // After the quarter turn the box's height runs along the text, so width and height swap
    // places: the 15 by 42 box gives a rectangle from (-21, -7), 42 wide and 15 high, around the
    // centre.
    painter.drawText(QRect(-box.height() / 2, -box.width() / 2, box.height(), box.width()),
                     Qt::AlignCenter, "CLEAR");
    painter.restore();
    // The legend of the row colours.
    painter.setFont(ui::ProgramNormalFont());
    struct Legend {
        int swatch0, swatch1, text0, text1;
        const char* key;
        int slot;
    };
    // The first four numbers are horizontal dialog units: the swatch's edges, then the text's. The
    // legend lies between the last button row, which ends at unit 61, and the list, which starts
    // just past 72.
    const Legend legend[] = {{3, 23, 28, 133, "SearchWnd_ResumableText", 1930},
                             {150, 170, 175, 335, "SearchWnd_DownloadingText", 1931},
                             {350, 370, 375, 468, "SearchWnd_DownloadingExactText", 1932}};
    for (const Legend& l : legend) {
        const QRect swatch(ui::DialogUnitsX(l.swatch0), ui::DialogUnitsY(62) + 3,
                           ui::DialogUnitsX(l.swatch1) - ui::DialogUnitsX(l.swatch0),
                           ui::DialogUnitsY(69) - ui::DialogUnitsY(62));
        painter.fillRect(swatch, m_list->Colour(l.key));
        painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
        painter.drawText(QRect(ui::DialogUnitsX(l.text0), ui::DialogUnitsY(61) + 3,
                               ui::DialogUnitsX(l.text1) - ui::DialogUnitsX(l.text0),
                               ui::DialogUnitsY(70) - ui::DialogUnitsY(61)),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ui::ToQString(SearchLang(l.slot)));
    }
    PaintStatusStrip(painter, StatusText());
}

// Joins up to two parts. With results it shows their count and the note on dropped ones; with a
// running search and no results yet, the searching text. A waiting search adds its reason and rate
// after " - ", or shows them alone when there are no results. Without a search id the wait state
// is ignored.
std::string CSearchWnd::StatusText() const {
    const bool waiting = m_searchId != 0 && m_status.wait != SearchStatus::Wait::None;
    std::string text;
    if (m_results.ResultCount() > 0) {
        text = std::to_string(m_results.ResultCount()) + " " + SearchLang(1934) +
               DroppedNote(m_results.DroppedCount(), CSearchResultModel::kMaxResults);
    } else if (m_searchId != 0 && !waiting) {
        text = SearchLang(1933);
    }
    if (!waiting) return text;
    if (!text.empty()) text += " - ";
    const int reason = m_status.wait == SearchStatus::Wait::Alike ? 1951 : 1950;
    return text + SearchLang(1949) + " " + std::to_string(m_status.perMinute) + " " +
           SearchLang(reason);
}

void CSearchWnd::SetSearchStatus(const SearchStatus& status) {
    m_status = status;
    InvalidateStatusStrip();
}

void CSearchWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    // A resize can arrive before Build has made the controls, so the list's presence is tested
    // first.
    if (m_list) LayoutControls();
}

void CSearchWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ClearBoxRect().contains(event->pos())) {
        qobject_cast<QLineEdit*>(Control(kIdText1))->clear();
        qobject_cast<QLineEdit*>(Control(kIdText2))->clear();
        Control(kIdText1)->setFocus();
        return;
    }
    CDockWnd::mousePressEvent(event);
}

void CSearchWnd::showEvent(QShowEvent* event) {
    CDockWnd::showEvent(event);
    if (QWidget* edit = Control(kIdText1)) edit->setFocus();
}

void CSearchWnd::closeEvent(QCloseEvent* event) {
    OnDestroy();
    CDockWnd::closeEvent(event);
}

// Reached from closeEvent and again from the destructor. The flag makes the second call do
// nothing, and it also turns away commands that are still queued.
void CSearchWnd::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    if (m_searchId != 0) {
        if (CNetworkManager* manager = services().networkManager)
            manager->CancelSearch(std::nullopt, m_searchId);
        m_searchId = 0;
    }
    // Only a window that was a panel: a template was never shown and keeps the stored layout.
    if (m_built && m_panel && m_list) m_list->SaveColumns(true);
}

void CSearchWnd::ReloadColors() {
    m_results.SetStatusSort(ReadBool(kSearchStatusSortMode));
    if (m_list) m_list->ReloadColors();
    update();
}

void CSearchWnd::SaveLayout() {
    if (m_list && m_list->ColumnsChanged()) {
        // The flag is cleared as the columns are written, so the next SaveLayout skips them until
        // they change again.
        m_list->SetColumnsChanged(false);
        m_list->SaveColumns(true);
    }
    CDockWnd::SaveLayout();
}

void CSearchWnd::RedrawResults() {
    // A scroll area paints its contents in the viewport, so updating the list widget itself would
    // not redraw the rows.
    if (m_list) m_list->viewport()->update();
}

SearchQuery CSearchWnd::CurrentQuery() const {
    SearchQuery q;
    q.text1 = ui::ToBytes(qobject_cast<QLineEdit*>(Control(kIdText1))->text());
    q.text2 = ui::ToBytes(qobject_cast<QLineEdit*>(Control(kIdText2))->text());
    q.fileTypeFilter = m_fileTypeFilter;
    q.connectionFilter = m_connectionFilter;
    q.networkText = ui::ToBytes(Button(kIdNetworkMenu)->text());
    return q;
}

void CSearchWnd::RefreshFilterLabels() {
    if (QPushButton* b = Button(kIdFileTypeMenu))
        b->setText(ui::ToQString(FormatFileTypeFilterLabel(m_fileTypeFilter)));
    if (QPushButton* b = Button(kIdConnectionMenu))
        b->setText(ui::ToQString(FormatConnectionFilterLabel(m_connectionFilter)));
}

// The order matters: the fields are read first, then the old search is cancelled and its rows go,
// and then come the checks that may end the call. An empty query or a refused attempt therefore
// leaves an empty list with no search running.
void CSearchWnd::StartSearch() {
    const SearchQuery query = CurrentQuery();
    const PreparedSearch prepared = PrepareSearch(query);
    setWindowTitle(ui::ToQString(prepared.title));
    if (services().masterWnd) services().masterWnd->Invalidate(false);
    CNetworkManager* manager = services().networkManager;
    if (m_searchId != 0 && manager) manager->CancelSearch(std::nullopt, m_searchId);
    m_searchId = 0;
    m_status = {};
    m_results.Clear();
    // The list takes its item count from the model's rows, so it has to be told at once that they
    // are gone.
    m_list->RowsRebuilt({});
    InvalidateStatusStrip();
    if (prepared.empty) return;
    // When m_spacing refuses the attempt, nothing is sent now. OnTick posts the search command
    // again once m_spacing reports it due.
    if (!m_spacing.Attempt(platform::NowMs())) return;
    // From here on the search counts as made. The texts, network and filters are remembered so
    // that SearchInNewWindow can put them back.
    m_lastText1 = query.text1;
    m_lastText2 = query.text2;
    m_newCollapsed = ReadBool(kSearchNewResultsCollapsed);
    m_fileTypeFilter = prepared.fileTypeFilter;
    m_connectionFilter = prepared.connectionFilter;
    m_hashSearchSize = prepared.hashSearchSize;
    m_lastNetwork = query.networkText;
    m_usedFileType = m_fileTypeFilter;
    m_usedConnection = m_connectionFilter;
    // The model is set up and the id assigned before the manager is called, so a result that comes
    // back during that call meets the new search's state.
    m_results.BeginSearch(m_hashSearchSize, m_usedFileType, m_newCollapsed);
    m_searchId = NextSearchId();
    InvalidateStatusStrip();
    if (!manager) return;
    if (prepared.networkList) {
        // The view points into prepared, which lives until this function returns. Without a
        // network list the manager gets nullopt instead.
        manager->Search(std::string_view(*prepared.networkList), m_searchId, prepared.filterWord,
                        prepared.text1, prepared.text2);
    } else {
        manager->Search(std::nullopt, m_searchId, prepared.filterWord, prepared.text1,
                        prepared.text2);
    }
}

// Ends the search but keeps the results and rows found so far, unlike StartSearch.
void CSearchWnd::StopSearch() {
    if (m_searchId != 0)
        if (CNetworkManager* manager = services().networkManager)
            manager->CancelSearch(std::nullopt, m_searchId);
    m_searchId = 0;
    m_status = {};
    InvalidateStatusStrip();
}

// The new window takes over the fields as they stand now, and this one then returns to the texts,
// filters and network of its last search. The copy has to come first, or the new window would
// receive the old values.
void CSearchWnd::SearchInNewWindow() {
    if (CPanelManager* panels = SearchPanels()) panels->NewSearchWnd(this);
    qobject_cast<QLineEdit*>(Control(kIdText1))->setText(ui::ToQString(m_lastText1));
    qobject_cast<QLineEdit*>(Control(kIdText2))->setText(ui::ToQString(m_lastText2));
    m_fileTypeFilter = m_usedFileType;
    m_connectionFilter = m_usedConnection;
    Button(kIdNetworkMenu)->setText(ui::ToQString(m_lastNetwork));
    RefreshFilterLabels();
}

void CSearchWnd::SearchForName(const std::string& fileName) {
    const FileNameQuery q = QueryForFileName(fileName);
    qobject_cast<QLineEdit*>(Control(kIdText1))->setText(ui::ToQString(q.text));
    // This also stores the filter as the last choice, as if it had been picked from the menu.
    SetFileTypeFilter(3000 + static_cast<int>(q.fileTypeFilter));
    Post(kIdSearch);
}

void CSearchWnd::SearchForFile(const std::string& fileName, const ContentHash& hash,
                               uint32_t fileSize) {
    const FileNameQuery q = QueryForFileName(fileName);
    qobject_cast<QLineEdit*>(Control(kIdText1))->setText(ui::ToQString(q.text));
    SetFileTypeFilter(3000 + static_cast<int>(q.fileTypeFilter));
    // The hash text is longer than the edit's input limit; it is set, not typed.
    qobject_cast<QLineEdit*>(Control(kIdText2))
        ->setText(ui::ToQString(FormatHashSearchText(hash, fileSize)));
    Post(kIdSearch);
}

// Takes ownership of the result; null is ignored. The rows are not rebuilt here but in OnTick, so
// a burst of results costs one rebuild. The strip is redrawn when the first result arrives or the
// dropped count changes; other changes of the count show after the next rebuild.
void CSearchWnd::AddResult(std::unique_ptr<SearchResult> result) {
    if (!result) return;
    const bool first = m_results.ResultCount() == 0;
    const uint32_t dropped = m_results.DroppedCount();
    m_results.AddResult(std::move(result));
    // A result dropped at the limit changes no row, only the status.
    if ((first && m_results.ResultCount() != 0) || m_results.DroppedCount() != dropped)
        InvalidateStatusStrip();
}

void CSearchWnd::OnPingsChanged() {
    const uint32_t mode = m_results.SortMode();
    // 7 is the list's kPing column and 107 the same column plus 100. Under these modes a new ping
    // can move rows, so they are sorted again; otherwise a repaint is enough.
    if (mode == 7 || mode == 107) {
        m_list->Resort();
    } else {
        m_list->viewport()->update();
    }
}

void CSearchWnd::PingAll() {
    m_results.SetPingMode(true);
    m_pinger->PingAll();
}

void CSearchWnd::PingOnScreen() {
    m_pinger->PingOnScreen([this] {
        const auto& rows = m_results.Rows();
        const int top = m_list->TopIndex();
        // The page is cut to the rows that exist: with top 20, 15 rows per page and 28 rows in
        // all, rows 20 to 27 are marked. The loop's lower bound guards against a negative top
        // index.
        const int end = std::min<int>(top + m_list->RowsPerPage(), static_cast<int>(rows.size()));
        for (int r = std::max(0, top); r < end; ++r) {
            const SearchResultRow& row = rows[static_cast<size_t>(r)];
            if (row.kind == SearchRowKind::kCollapsed) {
                // A collapsed row stands for its whole group, so all sources in it are marked. Any
                // other row is marked through its own source, which must not be null.
                for (auto& s : row.group->sources) s->ping = kPingWaiting;
            } else {
                row.source->ping = kPingWaiting;
            }
        }
    });
}

// Does the periodic work: it expires old pings, rebuilds the rows if the model has changed since
// the last tick, and starts a pending search that has come due. Without these calls new results
// would not reach the list.
void CSearchWnd::OnTick() {
    m_pinger->ExpirePings();
    if (m_results.Dirty()) {
        m_list->RebuildKeepingSelection();
        InvalidateStatusStrip();
    }
    if (m_spacing.TickDue(platform::NowMs())) Post(kIdSearch);
}
