/*
 * Runs the Settings window: a change of the tree's current row is what replaces the page, whether
 * the user or SelectPage caused it. OnPageSelChanged first has the old page store its typed text,
 * then destroys it, records the new key and asks the registered maker for the next page. Closing
 * and destruction follow the same order of LeavePage before DestroyPage. A page can refuse to go,
 * in which case the row or the window stays as it was. Register must run before the window is
 * opened through the makers.
 */
#include "settings/windows/SettingsWnd.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/WindowMakers.h"
#include "settings/WizardReload.h"
#include "settings/WizardSteps.h"
#include "settings/windows/ColorRow.h"
#include "settings/windows/SettingsPage.h"
#include "settings/windows/SettingsPageMakers.h"
#include "settings/windows/SetupWizardDlg.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextTitle = 2100;
constexpr int kTextWizard = 2101;
constexpr int kTextClose = 2102;
constexpr int kTextClearFirst = 2130;

// All in dialog units. A page of 206 by 203 placed at 143, 6 ends at 349, 209 and so just fits
// into 350 by 215; a larger page size needs a larger window.
constexpr int kWidth = 350;
constexpr int kHeight = 215;
constexpr int kPageLeft = 143;
constexpr int kPageTop = 6;

// Each tree item carries its page key under this role, so SelectedPage does not depend on the
// translated row text.
constexpr int kKeyRole = Qt::UserRole;

}  // namespace

CSettingsWnd::CSettingsWnd() : CFloatWnd("Settings") {}

// Covers a window deleted without being closed. The page has to store its text here, as it would
// otherwise be destroyed as a plain child widget without CommitTyped. After a normal close there
// is no page left and both calls do nothing.
CSettingsWnd::~CSettingsWnd() {
    LeavePage(CSettingsPage::Leaving::MustGo);
    DestroyPage();
}

QPoint CSettingsWnd::PagePosition() {
    return QPoint(ui::DialogUnitsX(kPageLeft), ui::DialogUnitsY(kPageTop));
}

bool CSettingsWnd::Create(const std::optional<std::string>& page) {
    setFont(ui::ProgramNormalFont());
    m_wizard = new QPushButton(ui::LangQText(kTextWizard), this);
    m_wizard->setObjectName(QStringLiteral("setupWizard"));
    m_wizard->setProperty("controlId", kWizardId);
    mainwnd::PlaceInDialogUnits(m_wizard, 6, 6, 129, 14);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("pages"));
    m_tree->setProperty("controlId", kTreeId);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setDragEnabled(false);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->setFrameShadow(QFrame::Sunken);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    mainwnd::PlaceInDialogUnits(m_tree, 6, 25, 129, 164);

    m_close = new QPushButton(ui::LangQText(kTextClose), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setProperty("controlId", kCloseId);
    mainwnd::PlaceInDialogUnits(m_close, 6, 195, 129, 14);

    QTreeWidgetItem* root = nullptr;
    for (size_t i = 0; i < kSettingsPages.size(); ++i) {
        const SettingsPageRow& row = kSettingsPages[i];
        auto* item = new QTreeWidgetItem(QStringList(ui::LangQText(row.textSlot)));
        item->setData(0, kKeyRole, ui::ToQString(row.key));
        item->setToolTip(0, QString());
        // A child row goes under the latest top-level row, so in kSettingsPages a parent must
        // stand directly before its children. A child row with no parent before it becomes a
        // top-level row itself.
        if (row.child && root) {
            root->addChild(item);
        } else {
            m_tree->addTopLevelItem(item);
            root = item;
        }
        m_items[i] = item;
    }
    // A second pass, so that every row has its children before it is expanded.
    for (size_t i = 0; i < kSettingsPages.size(); ++i)
        if (kSettingsPages[i].expanded) m_items[i]->setExpanded(true);

    // Connected before SelectPage below, since this signal is what makes the first page.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem* previous) {
                OnPageSelChanged(item, previous);
            });
    connect(m_wizard, &QPushButton::clicked, this, [this] { OnSetupWizard(); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    if (!CreateFloat(QSize(ui::DialogUnitsX(kWidth), ui::DialogUnitsY(kHeight)),
                     LangText(kTextTitle), mainwnd::SmallIconAt(mainwnd::kIconSettings)))
        return false;
    // An unknown key, asked for or stored, selects nothing here, and Create still succeeds.
    SelectPage(page ? *page : std::string(ReadSetting(kLastSettingsPage)));
    return true;
}

// Choosing the row that is already current does nothing, so the open page and its unsaved typing
// stay. For another row the old page may refuse to go, and the selection then returns to it.
void CSettingsWnd::SelectPage(const std::string& page) {
    const std::optional<size_t> row = FindSettingsPage(page);
    if (!row || !m_tree) return;
    QTreeWidgetItem* item = m_items[*row];
    if (m_tree->currentItem() == item) return;
    m_tree->setCurrentItem(item);
}

void CSettingsWnd::ShowPage(const std::optional<std::string>& page) {
    if (page) SelectPage(*page);
    BringToFront();
}

std::optional<std::string> CSettingsWnd::SelectedPage() const {
    QTreeWidgetItem* item = m_tree ? m_tree->currentItem() : nullptr;
    if (!item) return std::nullopt;
    return ui::ToBytes(item->data(0, kKeyRole).toString());
}

bool CSettingsWnd::LeavePage(CSettingsPage::Leaving leaving) {
    return !m_page || m_page->CommitTyped(leaving);
}

// Callers run LeavePage first, as nothing is stored on purpose here. With no page it does nothing,
// so it may be called twice.
void CSettingsWnd::DestroyPage() {
    // Stored already: the field's focus goes before its page does, not while the page is taken
    // apart.
    if (m_page) {
        QWidget* focus = m_page->focusWidget();
        if (focus) focus->clearFocus();
    }
    delete m_page.data();
    m_page = nullptr;
}

void CSettingsWnd::OnPageSelChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous) {
    if (m_reselecting) return;
    if (!LeavePage(CSettingsPage::Leaving::MayStay)) {
        // The page said why what was typed cannot be kept; its row stays selected.
        m_reselecting = true;
        m_tree->setCurrentItem(previous);
        m_reselecting = false;
        return;
    }
    DestroyPage();
    // The table size stands for "not found". When the tree has no current item, the method ends
    // here with the old page gone and the last page setting unchanged.
    size_t row = kSettingsPages.size();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item) row = i;
    if (row == kSettingsPages.size()) return;
    const std::string key(kSettingsPages[row].key);
    // Kept before the page is made, so even a page that cannot be made is the last one shown.
    if (services().settings) services().settings->Set(kLastSettingsPage, key);
    const SettingsPageMaker* make = FindSettingsPageMaker(key);
    if (!make) return;
    m_page = (*make)(this);
    if (!m_page) return;
    m_page->move(PagePosition());
    // A child made after its parent is visible stays hidden until it is shown. Moving it first
    // keeps it from appearing at the corner of the window.
    m_page->show();
}

// Yes queues a restart without settings, No runs the wizard over the present ones, and Cancel
// leaves all as it is.
void CSettingsWnd::OnSetupWizard() {
    const ui::PromptAnswer answer =
        ui::Prompts().Message(this, LangText(kTextTitle), LangText(kTextClearFirst),
                              ui::PromptIcon::Question, ui::PromptButtons::YesNoCancel);
    switch (answer) {
        case ui::PromptAnswer::Yes:
            // The program ends by its normal exit and starts again without settings.
            if (CAppFrame* frame = GetAppFrame()) frame->QueueRestart({"-cs"});
            return;
        case ui::PromptAnswer::No: {
            // The window may be gone by the time the wizard returns, so the pointer is checked
            // before any member is used. A wizard that returns false reloads nothing and leaves
            // the window open.
            QPointer<CSettingsWnd> self = this;
            if (!RunSetupWizard(nullptr, wizard::kUserName) || !self) return;
            ReloadAfterSetupWizard();
            ReloadAllWindowColors();
            // The close waits until this click has been handled, and the timer is dropped if the
            // window is destroyed before that.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        default:
            return;
    }
}

void CSettingsWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
}

void CSettingsWnd::keyPressEvent(QKeyEvent* event) {
    // Enter closes neither the window nor a page; Escape closes the window, as it closes every
    // floating window.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            CFloatWnd::keyPressEvent(event);
    }
}

void CSettingsWnd::closeEvent(QCloseEvent* event) {
    // A window moved since the last idle pass keeps its new place.
    OnTick();
    // What was typed last is stored; a page that cannot store it says why and the window stays,
    // unless the program is ending.
    const auto leaving =
        g_appClosing ? CSettingsPage::Leaving::MustGo : CSettingsPage::Leaving::MayStay;
    if (!LeavePage(leaving)) {
        event->ignore();
        return;
    }
    // The page goes before the base class handles the close, so the destructor later finds none
    // and does not store a second time.
    DestroyPage();
    CFloatWnd::closeEvent(event);
}

// The wizard opened through this maker starts at its welcome step, while the button in this window
// starts it at the user name.
void CSettingsWnd::Register() {
    RegisterSettingsPages();
    WindowMakers().settingsWnd = []() -> CFloatWnd* { return new CSettingsWnd(); };
    WindowMakers().setupWizard = [](QWidget* parent) {
        return RunSetupWizard(parent, wizard::kWelcome);
    };
}
