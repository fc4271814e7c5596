/*
 * Builds the wizard's pages once, stacked at one position in the dialog, and moves between them by
 * a step number that FindWizardStep turns into a row naming the page, its neighbours and an entry
 * action. Clicks and keys reach OnBack, OnNext or ConfirmCancel; a move then goes through SetStep
 * to GoToStep, which shows the page of the step. The widgets themselves hold the answers until
 * Choices gathers them and Finish hands them to FinishWizard. The test page reports its end
 * through a callback and keeps the two port numbers that the failure pages change. BuildPages has
 * to run before the first GoToStep, which looks pages up in m_pages.
 */
#include "settings/windows/SetupWizardDlg.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <tuple>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/ModalRunner.h"
#include "settings/ConnectionPages.h"
#include "settings/ConnectionTest.h"
#include "settings/SettingsRadios.h"
#include "settings/windows/ConnectionTestPage.h"
#include "settings/windows/WizardPage.h"
#include "transfers/TransferServices.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/PlainTextValidator.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

using mainwnd::DialogUnitsRect;
using mainwnd::PlaceInDialogUnits;

namespace {

constexpr const char* kTitle = "Tulgo Setup";

constexpr int kTextNotFinished = 5006;
constexpr int kTextSureCancel = 5007;
constexpr int kTextNoServersHint = 5109;
constexpr int kTextChooseFolder = 5603;

// Control ids shared by several pages.
constexpr int kSetupTitleId = 1018;
// Ids are looked up within one page, so numbers may repeat between pages: 1010 is the user name, a
// port or the proxy address, depending on the page asked.
constexpr int kEditId = 1010;
constexpr int kLabelId = 1021;
constexpr int kManualId = 1034;
// These two ids mean the first and second choice rather than a literal no and yes: on the colour
// page kNo is light text on black, on the outgoing failure page it is a retry, and on the port
// failure pages it is giving up.
constexpr int kNo = 1066;
constexpr int kYes = 1067;

// The proxy page's controls.
constexpr int kProxyAddress = 1010;
constexpr int kProxyLogin = 1012;
constexpr int kProxyPassword = 1013;
constexpr int kSocks4 = 1070;
constexpr int kSocks5 = 1071;
constexpr int kResolveLocal = 1072;
constexpr int kResolveAtProxy = 1073;
constexpr int kResolveThroughSocks = 1074;
constexpr int kSetupAddressLabel = 1021;
constexpr int kSetupLoginLabel = 1127;
constexpr int kSetupPasswordLabel = 1091;

// Radio groups of a page.
constexpr int kMainGroup = 1;
// Each group keeps its own selection, so picking a SOCKS version leaves the use of the proxy and
// the way of resolving names as they were.
constexpr int kSocksGroup = 2;
constexpr int kResolveGroup = 3;

// QLineEdit counts this in UTF-16 units, so the byte string made from the name can be longer than
// 32.
constexpr int kMaxUserName = 32;

// Tells keyPressEvent on which pages Enter and Escape are swallowed.
bool IsTestOrFailurePage(WizardPage page) {
    return page == WizardPage::ConnectionTest || page == WizardPage::OutgoingFailed ||
           page == WizardPage::TcpFailed || page == WizardPage::UdpFailed;
}

// Gives null for a null page and for a control that is not a line edit, so callers need a single
// check. The port fields come through here too, which works only while CNumberEdit derives from
// QLineEdit.
QLineEdit* EditOf(const CWizardPage* page, int id) {
    return page ? qobject_cast<QLineEdit*>(page->Control(id)) : nullptr;
}

// A missing field reads the same as an empty one.
std::string TextOf(const CWizardPage* page, int id) {
    const QLineEdit* edit = EditOf(page, id);
    return edit ? ui::ToBytes(edit->text()) : std::string();
}

bool Checked(const CWizardPage* page, int id) {
    const QRadioButton* radio = page ? page->Radio(id) : nullptr;
    return radio && radio->isChecked();
}

// SelectedRadio answers 0 when nothing is chosen, so 0 cannot serve as the id of a radio.
std::optional<int> SelectedOf(const CWizardPage* page, int group) {
    const int id = page ? page->SelectedRadio(group) : 0;
    if (id == 0) return std::nullopt;
    return id;
}

// Ids that the page does not have are skipped.
void Enable(const CWizardPage& page, std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        if (QWidget* control = page.Control(id)) control->setEnabled(on);
}

// Every title takes the id 1018. The incoming folder page gives that number to its Back button, so
// it has no title made here.
QLabel* Title(CWizardPage& page, int slot) {
    QLabel* title = page.AddText(kSetupTitleId, slot, 10, 8, 272, 12);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    return title;
}

// The sample text of the colour preview: 50 characters, three times.
QString PreviewSample() {
    // The last preview line starts 40 characters in, which still leaves 110 of the 150 to run
    // towards the right edge.
    const QString once = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_+=-!@#$%^&*()");
    return once + once + once;
}

// Line k's colour in the light (light text on black) and the dark scheme.
struct PreviewColors {
    uint32_t light;
    uint32_t dark;
};
// Red goes into the lowest byte, the COLORREF layout: Rgb(255, 128, 64) gives 0x4080FF. Nothing is
// masked, so each part must stay within 0 to 255.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}
// The number of entries is also the number of preview lines. The last two repeat the first two.
constexpr std::array<PreviewColors, 9> kPreviewColors = {{
    {Rgb(0, 255, 255), Rgb(0, 0, 255)},
    {Rgb(0, 255, 0), Rgb(0, 128, 0)},
    {Rgb(255, 255, 0), Rgb(63, 63, 0)},
    {Rgb(255, 128, 64), Rgb(255, 128, 0)},
    {Rgb(255, 0, 0), Rgb(255, 0, 0)},
    {Rgb(128, 0, 255), Rgb(128, 0, 255)},
    {Rgb(0, 0, 255), Rgb(0, 0, 127)},
    {Rgb(0, 255, 255), Rgb(0, 0, 255)},
    {Rgb(0, 255, 0), Rgb(0, 128, 0)},
}};

}  // namespace

CSetupWizardDlg::CSetupWizardDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    mainwnd::SizeInDialogUnits(this, CWizardPage::kWidth, CWizardPage::kHeight);
    // Read before BuildPages, which passes the folder to ReadWizardChoices and shows it on its
    // page. Without the service the path stays empty.
    if (IIncomingFolder* folder = services().incomingFolder)
        m_incomingFolder = folder->FolderPath();
    BuildPages();
    // m_step already holds its starting value, so this only shows that step's page and runs its
    // entry action.
    GoToStep();
}

// The pages are child widgets, deleted by the base class after this body has run and m_pages is
// gone. Stopping the test here happens while the members its callback uses still exist.
CSetupWizardDlg::~CSetupWizardDlg() {
    // The test's sockets close before any page goes.
    if (m_testPage) m_testPage->StopTest();
}

// Registers a page under its kind and wires its buttons. There is one page per kind: a second of
// the same kind would push the first out of m_pages.
CWizardPage* CSetupWizardDlg::Add(CWizardPage* page) {
    m_pages[page->Kind()] = page;
    page->move(0, 0);
    // Child widgets made before the dialog is shown would otherwise all appear together with it.
    page->hide();
    // The welcome page is built with Back id 0 and has no such button.
    if (QPushButton* back = page->BackButton())
        connect(back, &QPushButton::clicked, this, [this] { OnBack(); });
    connect(page->NextButton(), &QPushButton::clicked, this, [this] { OnNext(); });
    connect(page->CancelButton(), &QPushButton::clicked, this, [this] { ConfirmCancel(); });
    return page;
}

void CSetupWizardDlg::BuildPages() {
    // Stands in when there is no settings service, so that the pages are filled from an empty
    // store by the same path.
    const CSettingsStore empty;
    const CSettingsStore& settings = services().settings ? *services().settings : empty;
    const WizardChoices c = ReadWizardChoices(settings, m_incomingFolder);

    // Welcome.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::Welcome, 0));
        Title(*p, 6700);
        p->AddText(1021, 6701, 10, 28, 272, 18);
        p->AddText(1048, 6702, 10, 52, 272, 18);
        p->AddText(1127, 6703, 10, 80, 272, 18);
        p->AddText(1091, 6704, 10, 110, 272, 10);
        p->SetFocusControl(p->NextButton());
    }
    // User name.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::UserName));
        Title(*p, 6100);
        QLineEdit* name = p->AddEdit(kEditId, "userName", 10, 28, 140, 12);
        name->setMaxLength(kMaxUserName);
        name->setText(ui::ToQString(c.userName));
        // Read back from the field instead of taken from c, because setMaxLength cuts a longer
        // stored name. A stored name of 40 characters is shown as its first 32, and an untouched
        // field then still gives equal userName and shownUserName in Choices.
        m_shownUserName = ui::ToBytes(name->text());
        connect(name, &QLineEdit::textChanged, this, [this] { UpdateUserNameNext(); });
        p->SetFocusControl(name);
    }
    // Location.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::Location));
        Title(*p, 6000);
        // Text slot and height both follow the index: the third radio (v = 2) takes text 6003 and
        // stands at 26 + 26 = 52 units.
        for (size_t v = 0; v < std::size(kLocationRadios); ++v)
            p->AddRadio(kLocationRadios[v], kMainGroup, ui::LangQText(6001 + static_cast<int>(v)),
                        20, 26 + 13 * static_cast<int>(v), 200);
        p->AddText(1021, 6007, 10, 110, 272, 20);
        // With no stored answer the radio kNo is chosen, which relies on that id being in
        // kLocationRadios. The connection type page does the same with its own list.
        p->SelectRadio(c.locationRadio.value_or(kNo));
        p->SetFocusControl(p->Radio(kNo));
    }
    // Incoming folder: its Back is 1018, its Browse 1017.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::IncomingFolder, 1018));
        p->AddText(1048, 5600, 10, 10, 272, 18);
        auto* group = new QGroupBox(ui::LangQText(5601), p);
        group->setProperty("controlId", 1127);
        PlaceInDialogUnits(group, 10, 34, 272, 52);
        // Newer siblings lie above older ones in Qt, so the frame goes to the bottom of the stack,
        // where it cannot cover the page's other controls.
        group->lower();
        // OnBrowse finds this label again by its id, 1021, which is kLabelId.
        QLabel* path = p->AddText(1021, 0, 18, 50, 256, 12);
        path->setFont(ui::ProgramDynFont());
        path->setObjectName(QStringLiteral("incomingFolder"));
        path->setText(ui::ToQString(m_incomingFolder));
        QPushButton* browse = p->AddButton(1017, 5602, "browse", 18, 66, 50);
        connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
        p->SetFocusControl(browse);
    }
    // Connection type: the radios keep their own texts.
    {
        // Matched by index with kConnectionTypeRadios. The loop runs to the size of that list, so
        // this one needs at least as many entries, in the same order.
        static const char* const kTypes[] = {"Unknown",       "14.4K dial-up",
                                             "28.8K dial-up", "33.6K dial-up",
                                             "56K dial-up",   "64K ISDN or Satellite Link",
                                             "128K ISDN",     "Cable",
                                             "DSL",           "T1",
                                             "T3 or faster"};
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::ConnectionType));
        Title(*p, 5400);
        for (size_t v = 0; v < std::size(kConnectionTypeRadios); ++v) {
            // Six radios fill the left column and the rest go to the right. "Cable" (v = 7) gets
            // column 1 and row 1, so it stands at x = 20 + 130 = 150 and y = 28 + 14 = 42.
            const int column = v < 6 ? 0 : 1;
            const int row = static_cast<int>(v) - column * 6;
            p->AddRadio(kConnectionTypeRadios[v], kMainGroup, QString::fromLatin1(kTypes[v]),
                        20 + 130 * column, 28 + 14 * row, 120);
        }
        p->SelectRadio(c.connectionTypeRadio.value_or(kNo));
        p->SetFocusControl(p->Radio(kNo));
    }
    // Proxy.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::Proxy));
        Title(*p, 5800);
        p->AddRadio(kNo, kMainGroup, ui::LangQText(5801), 10, 22, 272);
        p->AddRadio(kYes, kMainGroup, ui::LangQText(5802), 10, 34, 272);
        p->AddText(kSetupAddressLabel, 5803, 22, 48, 180, 8);
        QLineEdit* address = p->AddEdit(kProxyAddress, "proxyAddress", 22, 57, 150, 12);
        p->AddRadio(kSocks4, kSocksGroup, QStringLiteral("SOCKS4"), 184, 58, 45);
        p->AddRadio(kSocks5, kSocksGroup, QStringLiteral("SOCKS5"), 232, 58, 45);
        p->AddText(kSetupLoginLabel, 5804, 22, 74, 120, 8);
        QLineEdit* login = p->AddEdit(kProxyLogin, "proxyLogin", 22, 83, 120, 12);
        p->AddText(kSetupPasswordLabel, 5805, 152, 74, 120, 8);
        QLineEdit* password = p->AddEdit(kProxyPassword, "proxyPassword", 152, 83, 120, 12);
        // Typed characters never show, and the system's input helpers keep nothing of them.
        password->setEchoMode(QLineEdit::Password);
        password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                      Qt::ImhNoPredictiveText);
        CPlainTextValidator::Apply(address, kProxyAddressBytes);
        CPlainTextValidator::Apply(login, kProxyLoginBytes);
        // The password shares the login's limit.
        CPlainTextValidator::Apply(password, kProxyLoginBytes);
        p->AddRadio(kResolveLocal, kResolveGroup, ui::LangQText(5806), 22, 102, 260);
        p->AddRadio(kResolveAtProxy, kResolveGroup, ui::LangQText(5807), 22, 115, 260);
        p->AddRadio(kResolveThroughSocks, kResolveGroup, ui::LangQText(5808), 22, 128, 260);

        p->SelectRadio(c.proxy.useProxy ? kYes : kNo);
        p->SelectRadio(c.proxy.socks5 ? kSocks5 : kSocks4);
        switch (c.proxy.resolve) {
            case ProxyResolve::Local:
                p->SelectRadio(kResolveLocal);
                break;
            case ProxyResolve::AtProxy:
                p->SelectRadio(kResolveAtProxy);
                break;
            case ProxyResolve::ThroughSocks:
                p->SelectRadio(kResolveThroughSocks);
                break;
            // No resolve radio is selected then, and Choices turns that state back into None.
            case ProxyResolve::None:
                break;
        }
        address->setText(ui::ToQString(c.proxy.address));
        login->setText(ui::ToQString(c.proxy.login));
        password->setText(ui::ToQString(c.proxy.password));
        // QAbstractButton emits clicked for a user's click but not when code sets the checked
        // state. The first state therefore needs the explicit call at the end of this method, and
        // UpdateProxyControls may select a radio without being called again by it.
        for (int id :
             {kNo, kYes, kSocks4, kSocks5, kResolveLocal, kResolveAtProxy, kResolveThroughSocks})
            connect(p->Radio(id), &QRadioButton::clicked, this, [this] { UpdateProxyControls(); });
        p->SetFocusControl(p->Radio(kNo));
    }
    // The two port pages.
    for (const auto& [kind, port, title, no, yes, label, name] :
         {std::tuple{WizardPage::TcpPort, &c.tcp, 5700, 5701, 5702, 5703, "tcpPort"},
          std::tuple{WizardPage::UdpPort, &c.udp, 5900, 5901, 5902, 5903, "udpPort"}}) {
        CWizardPage* p = Add(new CWizardPage(this, kind));
        Title(*p, title);
        p->AddWrappedRadio(kNo, kMainGroup, ui::LangQText(no), 10, 26, 272, 18);
        p->AddWrappedRadio(kYes, kMainGroup, ui::LangQText(yes), 10, 48, 272, 18);
        p->AddText(kLabelId, label, 22, 72, 200, 8);
        CNumberEdit* edit = p->AddNumber(kEditId, name, 22, 82, 50, 12);
        // The text is filled in even when the port is closed. The field is then greyed out but
        // keeps its number, and Choices still reads it.
        edit->setText(ui::ToQString(port->text));
        p->SelectRadio(port->open ? kYes : kNo);
        for (int id : {kNo, kYes})
            connect(p->Radio(id), &QRadioButton::clicked, this,
                    [this, p] { UpdatePortControls(*p); });
        UpdatePortControls(*p);
        p->SetFocusControl(p->Radio(kNo));
    }
    // Colour scheme.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::ColorScheme));
        Title(*p, 5200);
        p->AddRadio(kNo, kMainGroup, ui::LangQText(5201), 20, 24, 240);
        p->AddRadio(kYes, kMainGroup, ui::LangQText(5202), 20, 36, 240);
        // The first radio stands for light on dark, so the test is turned round here; Choices
        // reads it back the same way.
        p->SelectRadio(c.lightOnDark ? kNo : kYes);
        // The preview is painted, not made of widgets, so a new choice shows up only after a
        // repaint.
        for (int id : {kNo, kYes})
            connect(p->Radio(id), &QRadioButton::clicked, p, [p] { p->update(); });
        p->paintHook = [this](QPainter& painter) { PaintSchemePreview(painter); };
        p->SetFocusControl(p->Radio(kNo));
    }
    // Finished: Next is Finish.
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::Finished));
        QLabel* done = Title(*p, 5500);
        done->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The space between this text and 5504 belongs to PaintTips, which draws texts 5502 and
        // 5503 there so that the second can move down when the first grows.
        p->AddText(1021, 5501, 15, 22, 259, 10);
        p->AddText(1048, 5504, 15, 109, 259, 16);
        p->AddText(1127, 5505, 15, 130, 259, 16);
        p->paintHook = [this](QPainter& painter) { PaintTips(painter); };
        p->SetFocusControl(p->BackButton());
    }
    // The connection test and its three failure pages.
    m_testPage = new CConnectionTestPage(this);
    Add(m_testPage);
    m_testPage->onEnded = [this](int step, bool noServers) { OnTestEnded(step, noServers); };
    connect(m_testPage->ManualButton(), &QPushButton::clicked, this,
            [this] { Move(ManualConfigure()); });
    {
        CWizardPage* p = Add(new CWizardPage(this, WizardPage::OutgoingFailed));
        p->AddText(1021, 6500, 10, 8, 272, 48);
        p->AddText(1048, 6501, 10, 62, 272, 10);
        // Neither radio is selected at first. Entering the page clears them and disables Next, and
        // a click on one enables it again.
        p->AddRadio(kNo, kMainGroup, ui::LangQText(6502), 20, 76, 262);
        p->AddRadio(kYes, kMainGroup, ui::LangQText(6503), 20, 90, 262);
        for (int id : {kNo, kYes})
            connect(p->Radio(id), &QRadioButton::clicked, p,
                    [p] { p->NextButton()->setEnabled(p->SelectedRadio(kMainGroup) != 0); });
        p->SetFocusControl(p->Radio(kNo));
    }
    // The texts of a page follow its base slot: for 6600 the radios are 6601 and 6602, the note
    // 6603 and the button 6604.
    for (const auto& [kind, slot] :
         {std::pair{WizardPage::TcpFailed, 6400}, std::pair{WizardPage::UdpFailed, 6600}}) {
        CWizardPage* p = Add(new CWizardPage(this, kind));
        p->AddText(1021, slot, 10, 4, 272, 50);
        p->AddWrappedRadio(kNo, kMainGroup, ui::LangQText(slot + 1), 10, 56, 272, 18);
        p->AddRadio(kYes, kMainGroup, ui::LangQText(slot + 2), 10, 77, 196);
        CNumberEdit* port = p->AddNumber(kEditId, "testPort", 210, 76, 50, 12);
        p->AddText(1048, slot + 3, 10, 93, 272, 40);
        QPushButton* manual =
            p->AddButton(kManualId, slot + 4, "cancelTestManuallyConfigure", 10, 135, 140);
        connect(manual, &QPushButton::clicked, this, [this] { Move(ManualConfigure()); });
        // Giving up is the preset choice, so the port field starts disabled until the other radio
        // is clicked.
        p->SelectRadio(kNo);
        port->setEnabled(false);
        for (int id : {kNo, kYes})
            connect(p->Radio(id), &QRadioButton::clicked, p,
                    [p, port] { port->setEnabled(p->SelectedRadio(kMainGroup) != kNo); });
        p->SetFocusControl(p->Radio(kNo));
    }
    // No signal has fired yet for the preset values, so Next on the name page and the proxy
    // controls get their first state here.
    UpdateUserNameNext();
    UpdateProxyControls();
}

// Null for a kind that was never added; callers check for it.
CWizardPage* CSetupWizardDlg::Page(WizardPage page) const {
    auto it = m_pages.find(page);
    return it == m_pages.end() ? nullptr : it->second;
}

CWizardPage* CSetupWizardDlg::CurrentPage() const {
    const WizardStep* row = FindWizardStep(m_step);
    return row ? Page(row->page) : nullptr;
}

// An unknown step is ignored and the current page stays. Setting the current step again enters it
// anew, with its entry action.
void CSetupWizardDlg::SetStep(int step) {
    if (!FindWizardStep(step)) return;
    m_step = step;
    GoToStep();
}

// Leaves the old page and enters the one of m_step: the test is stopped first if its page is left,
// then the other pages are hidden, the new one is shown, its entry action runs and focus is set.
void CSetupWizardDlg::GoToStep() {
    const WizardStep* row = FindWizardStep(m_step);
    if (!row) return;
    // A test runs only while its page is shown.
    if (row->page != WizardPage::ConnectionTest && m_testPage) m_testPage->StopTest();
    CWizardPage* shown = Page(row->page);
    for (const auto& [kind, page] : m_pages)
        if (page != shown) page->hide();
    if (!shown) return;
    shown->show();
    shown->raise();
    switch (row->entry) {
        case WizardEntry::StartTest:
            m_testPage->StartTest();
            break;
        case WizardEntry::ClearOutgoingChoice:
            // An earlier answer is dropped on each visit, so the user has to choose again before
            // Next works.
            shown->ClearRadios(kMainGroup);
            shown->NextButton()->setEnabled(false);
            break;
        case WizardEntry::ShowTestTcpPort:
            // Replaces whatever was typed on an earlier visit with the port the test page holds
            // now.
            if (QLineEdit* edit = EditOf(shown, kEditId))
                edit->setText(QString::number(m_testPage->TcpPort()));
            break;
        case WizardEntry::ShowTestUdpPort:
            if (QLineEdit* edit = EditOf(shown, kEditId))
                edit->setText(QString::number(m_testPage->UdpPort()));
            break;
        // Move may just have changed the use-proxy radio from code, which sends no clicked signal,
        // so the controls are brought into line here.
        case WizardEntry::UpdateProxyControls:
            UpdateProxyControls();
            break;
        case WizardEntry::None:
            break;
    }
    if (QWidget* focus = shown->FocusControl()) focus->setFocus();
    shown->update();
}

void CSetupWizardDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The constructor sets the focus before the dialog is visible, so it is set again once the
    // dialog is shown.
    if (CWizardPage* page = CurrentPage(); page && page->FocusControl())
        page->FocusControl()->setFocus();
}

// The proxy radio is set before the step, so that the entry action of the proxy page already sees
// the new choice. An empty useProxy leaves the radio alone.
void CSetupWizardDlg::Move(const WizardMove& move) {
    if (move.useProxy)
        if (CWizardPage* proxy = Page(WizardPage::Proxy))
            proxy->SelectRadio(*move.useProxy ? kYes : kNo);
    SetStep(move.step);
}

void CSetupWizardDlg::OnBack() {
    const WizardStep* row = FindWizardStep(m_step);
    if (!row || !row->back) return;
    int back = *row->back;
    // With no test server the test would end at once and lead straight back here: Back passes
    // over it to the page before.
    if (back == wizard::kConnectionTest && m_testPage && !m_testPage->HasServers()) {
        const WizardStep* test = FindWizardStep(back);
        // If the test's row had no page before it, the test itself would remain the target.
        if (test && test->back) back = *test->back;
    }
    SetStep(back);
}

// Shared by the Next button and the Enter key. Most pages follow the next step of their row, while
// the failure pages work out their move from the chosen radio.
void CSetupWizardDlg::OnNext() {
    const WizardStep* row = FindWizardStep(m_step);
    CWizardPage* page = CurrentPage();
    // A Next that is greyed out does nothing, whatever asks for it.
    if (!row || !page || !page->NextButton()->isEnabled()) return;
    switch (row->page) {
        // This page is left forwards by OnTestEnded or its manual button, not by Next.
        case WizardPage::ConnectionTest:
            return;
        case WizardPage::OutgoingFailed: {
            const int chosen = page->SelectedRadio(kMainGroup);
            const OutgoingFailedChoice choice = chosen == kNo    ? OutgoingFailedChoice::Retry
                                                : chosen == kYes ? OutgoingFailedChoice::UseProxy
                                                                 : OutgoingFailedChoice::None;
            // An empty result means there is no move to make and the page stays.
            if (std::optional<WizardMove> move = OutgoingFailedNext(choice)) Move(*move);
            return;
        }
        case WizardPage::TcpFailed:
            OnPortFailedNext(*page, true);
            return;
        case WizardPage::UdpFailed:
            OnPortFailedNext(*page, false);
            return;
        case WizardPage::Finished:
            Finish();
            return;
        default:
            if (row->next) SetStep(*row->next);
            return;
    }
}

// Stores the user's decision in the test page, where port 0 stands for one given up. Giving up on
// the TCP page clears both ports; giving up on the UDP page clears that one and keeps the TCP
// port.
void CSetupWizardDlg::OnPortFailedNext(CWizardPage& page, bool tcp) {
    const bool giveUp = page.SelectedRadio(kMainGroup) == kNo;
    if (giveUp) {
        // Without incoming connections the datagram port cannot be tested either.
        if (tcp) m_testPage->SetTcpPort(0);
        m_testPage->SetUdpPort(0);
    } else {
        const uint16_t port = PortFromText(TextOf(&page, kEditId));
        if (tcp) {
            m_testPage->SetTcpPort(port);
        } else {
            m_testPage->SetUdpPort(port);
        }
    }
    // The ports must be stored before this, since entering the next step may start the test or
    // show a port.
    Move(PortFailedNext(giveUp));
}

// A result that arrives after the user has left the test page is dropped.
void CSetupWizardDlg::OnTestEnded(int step, bool noServers) {
    if (m_step != wizard::kConnectionTest) return;
    if (noServers) {
        const std::string text = std::string(LangText(CConnectionTest::kTextNoServers)) + "\r\n" +
                                 LangText(kTextNoServersHint);
        ui::Prompts().Message(this, kTitle, text, ui::PromptIcon::Information,
                              ui::PromptButtons::Ok);
        // The step can change while the message is open, so it is checked again before moving on.
        if (m_step != wizard::kConnectionTest) return;
    }
    SetStep(step);
}

void CSetupWizardDlg::OnBrowse() {
    std::optional<std::string> chosen = ui::Prompts().FolderName(
        this, LangText(kTextChooseFolder), ui::FolderChooserStart(m_incomingFolder));
    // A cancelled chooser or an empty path keeps the folder chosen before.
    if (!chosen || chosen->empty()) return;
    // The member is what Choices reports; the label merely displays it and is not read back.
    m_incomingFolder = *chosen;
    if (CWizardPage* page = Page(WizardPage::IncomingFolder))
        if (auto* path = qobject_cast<QLabel*>(page->Control(kLabelId)))
            path->setText(ui::ToQString(m_incomingFolder));
}

void CSetupWizardDlg::UpdateUserNameNext() {
    CWizardPage* page = Page(WizardPage::UserName);
    if (!page) return;
    const QLineEdit* name = EditOf(page, kEditId);
    // The text is not trimmed, so a name made of spaces counts as filled in.
    page->NextButton()->setEnabled(name && !name->text().isEmpty());
}

// The label and the field follow the second radio; with neither radio checked they are disabled.
void CSetupWizardDlg::UpdatePortControls(CWizardPage& page) {
    Enable(page, {kLabelId, kEditId}, Checked(&page, kYes));
}

// Brings the proxy page into one of three states: no proxy, SOCKS4 or SOCKS5. Disabled fields keep
// their contents, so switching the proxy off and on again loses nothing.
void CSetupWizardDlg::UpdateProxyControls() {
    CWizardPage* p = Page(WizardPage::Proxy);
    if (!p) return;
    if (Checked(p, kNo)) {
        Enable(*p,
               {kSocks4, kSocks5, kResolveLocal, kResolveAtProxy, kResolveThroughSocks,
                kSetupAddressLabel, kSetupLoginLabel, kSetupPasswordLabel, kProxyAddress,
                kProxyLogin, kProxyPassword},
               false);
        return;
    }
    // These apply to both SOCKS versions; the password and resolving through SOCKS are decided
    // below.
    Enable(*p,
           {kSocks4, kSocks5, kResolveLocal, kResolveAtProxy, kSetupAddressLabel, kSetupLoginLabel,
            kProxyAddress, kProxyLogin},
           true);
    if (Checked(p, kSocks4)) {
        // SOCKS4 cannot be combined with this way of resolving. The choice moves to
        // kResolveAtProxy before its radio is disabled, as a disabled radio stays checked and
        // Choices would report ThroughSocks together with socks5 false.
        if (Checked(p, kResolveThroughSocks)) p->SelectRadio(kResolveAtProxy);
        // The SOCKS4 protocol carries a user id but no password.
        Enable(*p, {kSetupPasswordLabel, kProxyPassword, kResolveThroughSocks}, false);
    } else if (Checked(p, kSocks5)) {
        Enable(*p, {kSetupPasswordLabel, kProxyPassword, kResolveThroughSocks}, true);
    }
}

// Reads the widgets afresh on each call and changes nothing. Fields that are greyed out are
// included, so useProxy and the open flags tell whether their values count.
WizardChoices CSetupWizardDlg::Choices() const {
    WizardChoices c;
    const CWizardPage* name = Page(WizardPage::UserName);
    c.userName = TextOf(name, kEditId);
    c.shownUserName = m_shownUserName;
    c.locationRadio = SelectedOf(Page(WizardPage::Location), kMainGroup);
    c.incomingFolder = m_incomingFolder;
    c.connectionTypeRadio = SelectedOf(Page(WizardPage::ConnectionType), kMainGroup);

    const CWizardPage* proxy = Page(WizardPage::Proxy);
    c.proxy.useProxy = Checked(proxy, kYes);
    c.proxy.socks5 = Checked(proxy, kSocks5);
    c.proxy.resolve = Checked(proxy, kResolveLocal)          ? ProxyResolve::Local
                      : Checked(proxy, kResolveAtProxy)      ? ProxyResolve::AtProxy
                      : Checked(proxy, kResolveThroughSocks) ? ProxyResolve::ThroughSocks
                                                             : ProxyResolve::None;
    c.proxy.address = TextOf(proxy, kProxyAddress);
    c.proxy.login = TextOf(proxy, kProxyLogin);
    c.proxy.password = TextOf(proxy, kProxyPassword);

    const CWizardPage* tcp = Page(WizardPage::TcpPort);
    c.tcp = WizardPort{Checked(tcp, kYes), TextOf(tcp, kEditId)};
    const CWizardPage* udp = Page(WizardPage::UdpPort);
    c.udp = WizardPort{Checked(udp, kYes), TextOf(udp, kEditId)};

    if (m_testPage) {
        // These are the test page's ports, separate from the ones typed on the two port pages.
        c.testTcpPort = m_testPage->TcpPort();
        c.testUdpPort = m_testPage->UdpPort();
    }
    c.lightOnDark = Checked(Page(WizardPage::ColorScheme), kNo);
    return c;
}

// Without a settings service nothing is written, yet the dialog still ends as accepted.
void CSetupWizardDlg::Finish() {
    if (CSettingsStore* settings = services().settings)
        FinishWizard(
            Choices(), m_step, *settings,
            [](int scheme) {
                // The colour service may be absent, in which case the scheme is not started.
                if (CColorMaster* colors = services().colors) colors->StartFromScheme(scheme);
            },
            HasPublicAddress());
    accept();
}

bool CSetupWizardDlg::ConfirmCancel() {
    const std::string text =
        std::string(LangText(kTextNotFinished)) + "\r\n" + LangText(kTextSureCancel);
    const ui::PromptAnswer answer = ui::Prompts().Message(
        this, kTitle, text, ui::PromptIcon::Question, ui::PromptButtons::YesNo);
    // An answer other than Yes leaves the wizard on its page with everything entered.
    if (answer != ui::PromptAnswer::Yes) return false;
    reject();
    return true;
}

// Takes Enter and Escape away from QDialog, which would press a default button or reject the
// dialog without the cancel question. Other keys go on to it.
void CSetupWizardDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Accepted even where the key does nothing, so that it does not travel on to a parent widget.
    event->accept();
    const CWizardPage* page = CurrentPage();
    if (!page || IsTestOrFailurePage(page->Kind())) return;
    if (enter) {
        // OnNext checks for a disabled Next itself, so Enter cannot get past an empty user name.
        OnNext();
    } else {
        ConfirmCancel();
    }
}

void CSetupWizardDlg::PaintSchemePreview(QPainter& painter) {
    using ui::SysColor;
    using ui::SystemColor;
    const CWizardPage* page = Page(WizardPage::ColorScheme);
    // Asks for the second radio, so with nothing checked the preview shows light on black.
    const bool light = !Checked(page, kYes);
    QRect r = DialogUnitsRect(QRect(25, 51, 240, 80));
    ui::Draw3dRect(painter, r, SystemColor(SysColor::BtnShadow),
                   SystemColor(SysColor::BtnHighlight));
    // Each frame is one pixel wide; shrinking after each leaves r as the area inside both.
    r.adjust(1, 1, -1, -1);
    ui::Draw3dRect(painter, r, SystemColor(SysColor::DarkShadow), SystemColor(SysColor::Light));
    r.adjust(1, 1, -1, -1);
    painter.fillRect(r, light ? Qt::black : Qt::white);

    painter.save();
    painter.setFont(ui::ProgramDynFont());
    // The sample is longer than the box is wide, and nine rows of 9 units come to about 81 in a
    // box of 80, so the overhang is cut at the frame.
    painter.setClipRect(r);
    const QString sample = PreviewSample();
    const int lineHeight = ui::DialogUnitsY(9);
    for (size_t k = 0; k < kPreviewColors.size(); ++k) {
        const QRect line(r.left(), r.top() + static_cast<int>(k) * lineHeight, r.width(),
                         lineHeight);
        const PreviewColors& colors = kPreviewColors[k];
        painter.setPen(ui::ToQColor(light ? colors.light : colors.dark));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         sample.mid(static_cast<qsizetype>(5 * k)));
    }
    painter.restore();
}

void CSetupWizardDlg::PaintTips(QPainter& painter) {
    painter.save();
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect first = DialogUnitsRect(QRect(15, 33, 259, 41));
    QRect drawn;
    // drawText reports in drawn the space the wrapped text really took, which depends on the
    // language and the font.
    painter.drawText(first, flags, ui::LangQText(5502), &drawn);
    // The second tip follows the first where the first needs more room than its place.
    QRect second = DialogUnitsRect(QRect(15, 69, 258, 42));
    // Keeps a gap of 2 units. A first tip ending at 60 units leaves the second at 69; one ending
    // at 80 pushes it to about 82. moveTop shifts the whole rectangle, so its height stays.
    if (drawn.bottom() + ui::DialogUnitsY(2) > second.top())
        second.moveTop(drawn.bottom() + ui::DialogUnitsY(2));
    painter.drawText(second, flags, ui::LangQText(5503));
    painter.restore();
}

// The constructor has already entered the welcome page, and SetStep moves on from there; a step
// that is not in the table leaves the wizard on it.
bool RunSetupWizard(QWidget* parent, int step) {
    CSetupWizardDlg wizard(parent);
    wizard.SetStep(step);
    return mainwnd::RunModal(wizard) == QDialog::Accepted;
}
