/*
 * Lets the user add or edit one OpenNap server entry in a modal dialog and hands back the finished
 * record. Run builds the dialog, whose constructor lays out the controls, sets their limits, has
 * Fill load the record and only then connects the signals. While it is open, UpdateEnabling ties
 * the e-mail and version fields to their buttons. OnOk cleans and checks the entries field by
 * field into a fresh record, and Refuse keeps the dialog open on the first bad one. m_record is
 * replaced only when every check has passed, so a cancelled or refused edit changes nothing.
 */
#include "opennap/windows/EditOpenNapServerDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/DesktopOpen.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/DialogUnits.h"
#include "opennap/OpenNapServer.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {

// Slots in the language table, looked up through ui::LangQText for captions and LangText for the
// warnings in Refuse.
constexpr int kTextEditTitle = 3800;
constexpr int kTextAddTitle = 3801;
constexpr int kTextNetwork = 3802;
constexpr int kTextAddress = 3803;
constexpr int kTextPortHint = 3804;
constexpr int kTextNormal = 3805;
constexpr int kTextMeta = 3806;
constexpr int kTextLogin = 3807;
constexpr int kTextPassword = 3808;
constexpr int kTextOptions = 3809;
constexpr int kTextRegister = 3810;
constexpr int kTextRandomVersion = 3811;
constexpr int kTextFixedVersion = 3812;
constexpr int kTextOldUpload = 3813;
constexpr int kTextHelp = 3814;
constexpr int kTextOk = 3815;
constexpr int kTextCancel = 3816;
constexpr int kTextNoNetwork = 3817;
constexpr int kTextNoAddress = 3818;
constexpr int kTextNoLogin = 3819;
constexpr int kTextBadPassword = 3820;

// The version a new server reports unless the user picks another.
constexpr const char* kDefaultVersion = kProgramTitle;

// Sets the object name and returns the same pointer with its own type, so a control can be
// created, named and stored in one member initializer.
template <class Control>
Control* Named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The label belongs to its parent, which deletes it, so callers need not keep the pointer. Plain
// text format stops Qt from reading markup into a language text.
QLabel* Label(QWidget* parent, int slot) {
    auto* label = new QLabel(ui::LangQText(slot), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The first n characters; a character outside the basic plane stays whole.
QString CutChars(const QString& text, int n) {
    int units = 0;
    // Counts a surrogate pair as one character but two units: for n = 2, a text of "A", an emoji
    // and "B" gives 1, then 3 units, so the emoji is kept whole. A high surrogate at the very end
    // counts as one unit, which keeps the cut inside the text.
    for (int chars = 0; chars < n && units < text.size(); ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// '[' and ']' become '(' and ')', which the network text reserves.
QString NoBrackets(QString text) {
    return text.replace(QLatin1Char('['), QLatin1Char('('))
        .replace(QLatin1Char(']'), QLatin1Char(')'));
}

// The record's texts travel in quotes: a double quote becomes an apostrophe.
QString NoQuotes(QString text) {
    return text.replace(QLatin1Char('"'), QLatin1Char('\''));
}

// Swaps one character for one, so the length stays the same and it makes no difference whether
// CutChars runs before or after. Only the plain space is replaced, not tabs or other blanks.
QString NoBlanks(QString text) {
    return text.replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString NoControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 32) out += c;
    return out;
}

}  // namespace

// Takes its own copy of the record, which Fill reads and OnOk replaces; the caller's record is
// left alone. isNew picks the window title and, in Fill, what a missing version means.
CEditOpenNapServerDlg::CEditOpenNapServerDlg(QWidget* parent,
                                             const std::vector<std::string>& groupNames,
                                             const OpenNapServerRecord& record, bool isNew)
    : QDialog(parent),
      m_record(record),
      m_network(Named(new QComboBox(this), "network")),
      m_address(Named(new QLineEdit(this), "address")),
      m_normal(Named(new QRadioButton(ui::LangQText(kTextNormal), this), "normalServer")),
      m_meta(Named(new QRadioButton(ui::LangQText(kTextMeta), this), "metaRedirectServer")),
      m_login(Named(new QLineEdit(this), "loginName")),
      m_password(Named(new QLineEdit(this), "password")),
      m_register(Named(new QCheckBox(ui::LangQText(kTextRegister), this), "register")),
      m_email(Named(new QLineEdit(this), "email")),
      m_randomVersion(
          Named(new QRadioButton(ui::LangQText(kTextRandomVersion), this), "randomVersion")),
      m_fixedVersion(
          Named(new QRadioButton(ui::LangQText(kTextFixedVersion), this), "fixedVersion")),
      m_version(Named(new QLineEdit(this), "version")),
      m_oldUpload(Named(new QCheckBox(ui::LangQText(kTextOldUpload), this), "oldUploadCommand")),
      m_help(Named(new QPushButton(ui::LangQText(kTextHelp), this), "help")),
      m_ok(Named(new QPushButton(ui::LangQText(kTextOk), this), "ok")),
      m_cancel(Named(new QPushButton(ui::LangQText(kTextCancel), this), "cancel")) {
    setWindowTitle(ui::LangQText(isNew ? kTextAddTitle : kTextEditTitle));
    // Positions and sizes below are in the same dialog units, as x, y, width and height. The
    // margin is 7 on both sides: a full-width row starts at 7 and is 282 wide, ending at 289 of
    // 296.
    mainwnd::SizeInDialogUnits(this, 296, 222);

    // The options box first, so the controls inside lie above it.
    auto* options = new QGroupBox(ui::LangQText(kTextOptions), this);
    PlaceInDialogUnits(options, 7, 96, 282, 96);

    PlaceInDialogUnits(Label(this, kTextNetwork), 7, 9, 50, 8);
    PlaceInDialogUnits(m_network, 60, 7, 229, 13);
    PlaceInDialogUnits(Label(this, kTextAddress), 7, 26, 50, 8);
    PlaceInDialogUnits(m_address, 60, 24, 229, 13);
    PlaceInDialogUnits(Label(this, kTextPortHint), 7, 40, 282, 8);
    PlaceInDialogUnits(m_normal, 60, 52, 100, 10);
    PlaceInDialogUnits(m_meta, 165, 52, 124, 10);
    PlaceInDialogUnits(Label(this, kTextLogin), 7, 67, 120, 8);
    PlaceInDialogUnits(m_login, 7, 77, 130, 13);
    PlaceInDialogUnits(Label(this, kTextPassword), 145, 67, 144, 8);
    PlaceInDialogUnits(m_password, 145, 77, 144, 13);

    // These controls are children of the dialog, not of the options box, so their positions count
    // from the dialog's corner. They must stay within the box's span from 96 to 192; the last row
    // ends at 188.
    PlaceInDialogUnits(m_register, 14, 108, 270, 10);
    PlaceInDialogUnits(m_email, 26, 120, 180, 13);
    PlaceInDialogUnits(m_randomVersion, 14, 138, 270, 10);
    PlaceInDialogUnits(m_fixedVersion, 14, 150, 270, 10);
    PlaceInDialogUnits(m_version, 26, 162, 180, 13);
    PlaceInDialogUnits(m_oldUpload, 14, 178, 270, 10);

    PlaceInDialogUnits(m_help, 7, 200, 50, 15);
    PlaceInDialogUnits(m_ok, 184, 200, 50, 15);
    PlaceInDialogUnits(m_cancel, 239, 200, 50, 15);
    // Pressing Enter in an entry field then acts as a click on OK and goes through the checks in
    // OnOk.
    m_ok->setDefault(true);

    for (QWidget* entry : {static_cast<QWidget*>(m_network), static_cast<QWidget*>(m_address),
                           static_cast<QWidget*>(m_login), static_cast<QWidget*>(m_password),
                           static_cast<QWidget*>(m_email), static_cast<QWidget*>(m_version)})
        entry->setFont(ui::ProgramDynFont());
    // Must come before the lineEdit() call below, which returns null for a combo box that is not
    // editable.
    m_network->setEditable(true);
    // A newly typed network name is used for this record but not added to the drop-down list.
    m_network->setInsertPolicy(QComboBox::NoInsert);
    m_network->lineEdit()->setMaxLength(kMaxNetwork);
    // The limits are set before Fill runs, so texts loaded from the record are held to them as
    // well as typed ones.
    m_address->setMaxLength(kMaxAddress);
    m_login->setMaxLength(kMaxLogin);
    m_password->setMaxLength(kMaxPassword);
    m_password->setEchoMode(QLineEdit::Password);
    m_email->setMaxLength(kMaxEmail);
    m_version->setMaxLength(kMaxVersion);

    // All four radio buttons share one parent and would otherwise exclude each other. The two
    // groups let the server type and the version choice be set independently.
    auto* typeGroup = new QButtonGroup(this);
    typeGroup->addButton(m_normal);
    typeGroup->addButton(m_meta);
    auto* versionGroup = new QButtonGroup(this);
    versionGroup->addButton(m_randomVersion);
    versionGroup->addButton(m_fixedVersion);

    Fill(groupNames, isNew);
    // Fill ran before any signal was connected, so its setChecked calls reached no handler and the
    // enabled states have to be set once here.
    UpdateEnabling();

    connect(m_register, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // Listening to one button of the pair is enough, since the group turns this one off whenever
    // the other is chosen.
    connect(m_randomVersion, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
    // Uses clicked rather than toggled, because clicked is not raised by setChecked: the default
    // version is filled in only when the user picks the button.
    connect(m_fixedVersion, &QRadioButton::clicked, this, [this] { OnFixedVersion(); });
    connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_network->setFocus();
}

void CEditOpenNapServerDlg::Fill(const std::vector<std::string>& groupNames, bool isNew) {
    for (const std::string& name : groupNames) m_network->addItem(ui::ToQString(name));
    // Set after the items are added, because the first item put into an empty combo box becomes
    // current and would show its own name in place of the record's group.
    m_network->setEditText(ui::ToQString(m_record.group));
    m_address->setText(ui::ToQString(m_record.address));
    m_login->setText(ui::ToQString(m_record.login));
    m_password->setText(ui::ToQString(m_record.password));

    // An empty version list stands for the random version in a stored record. A new record is
    // empty too but has made no choice yet, so isNew gives it the fixed default instead.
    if (!m_record.clientVersions.empty()) {
        m_version->setText(ui::ToQString(m_record.clientVersions));
        m_fixedVersion->setChecked(true);
    } else if (isNew) {
        m_version->setText(QString::fromLatin1(kDefaultVersion));
        m_fixedVersion->setChecked(true);
    } else {
        m_randomVersion->setChecked(true);
    }
    // The record has no separate flag for registering; an e-mail address being present is what
    // ticks the box. OnOk keeps to this by leaving the address out when the box is not ticked.
    if (!m_record.email.empty()) {
        m_email->setText(ui::ToQString(m_record.email));
        m_register->setChecked(true);
    }
    m_oldUpload->setChecked(m_record.oldUploadCommand != 0);
    (m_record.serverType == OpenNapServerRecord::kMetaServer ? m_meta : m_normal)->setChecked(true);

    // The default password is offered only together with the default login. A record with its own
    // login and no password stays that way, and a password already present is kept.
    if (m_login->text().isEmpty()) {
        m_login->setText(ui::ToQString(ReadSetting(kOpenNapDefaultLogin)));
        if (m_password->text().isEmpty())
            m_password->setText(ui::ToQString(ReadSetting(kOpenNapDefaultPassword)));
    }
}

// Works from the current button states alone, so it can be called at any time and repeated without
// harm. A disabled field keeps its text, which comes back into use if the button is chosen again.
void CEditOpenNapServerDlg::UpdateEnabling() {
    m_email->setEnabled(m_register->isChecked());
    m_version->setEnabled(m_fixedVersion->isChecked());
}

void CEditOpenNapServerDlg::OnFixedVersion() {
    if (m_version->text().isEmpty()) m_version->setText(QString::fromLatin1(kDefaultVersion));
    UpdateEnabling();
}

void CEditOpenNapServerDlg::Refuse(int textSlot, QWidget* field) {
    ui::Prompts().Message(this, "Tulgo", LangText(textSlot), ui::PromptIcon::Warning,
                          ui::PromptButtons::Ok);
    // The caller returns right after this without reaching accept(), so the dialog stays open with
    // the cursor in the field to correct.
    field->setFocus();
}

void CEditOpenNapServerDlg::OnOk() {
    // Starts from an empty record instead of changing m_record, so a check that fails halfway
    // leaves no mixture of old and new values.
    OpenNapServerRecord out;

    const QString network = CutChars(NoQuotes(NoBrackets(m_network->currentText())), kMaxNetwork);
    if (network.isEmpty()) return Refuse(kTextNoNetwork, m_network);
    out.group = ui::ToBytes(network);

    const QString address = CutChars(NoBrackets(m_address->text()), kMaxAddress);
    if (address.isEmpty()) return Refuse(kTextNoAddress, m_address);
    out.address = ui::ToBytes(address);

    // Control characters go before the check, so a login of nothing else counts as empty.
    const QString login = NoControls(CutChars(NoQuotes(NoBlanks(m_login->text())), kMaxLogin));
    if (login.isEmpty()) return Refuse(kTextNoLogin, m_login);
    out.login = ui::ToBytes(login);

    const QString password = CutChars(m_password->text(), kMaxPassword);
    // A password is refused rather than rewritten like the other texts: swapping characters
    // silently would send the server a different password from the one typed. An empty password is
    // accepted.
    if (password.contains(QLatin1Char(' ')) || password.contains(QLatin1Char('"')))
        return Refuse(kTextBadPassword, m_password);
    out.password = ui::ToBytes(password);

    if (m_fixedVersion->isChecked()) {
        out.clientVersions = ui::ToBytes(NoQuotes(CutChars(m_version->text(), kMaxVersion)));
        // An empty text here would read back as the random version in Fill, so a fixed choice left
        // blank is stored as the default.
        if (out.clientVersions.empty()) out.clientVersions = kDefaultVersion;
    }
    if (m_register->isChecked())
        out.email = ui::ToBytes(NoQuotes(NoBlanks(CutChars(m_email->text(), kMaxEmail))));

    out.reserved = 0;
    out.oldUploadCommand = m_oldUpload->isChecked() ? 1 : 0;
    // Types other than kMetaServer are shown as a normal server by Fill and saved as 0.
    out.serverType = m_meta->isChecked() ? OpenNapServerRecord::kMetaServer : 0;
    m_record = std::move(out);
    accept();
}

void CEditOpenNapServerDlg::OnHelp() {
    // Only an http(s) address of the configured web site is ever opened.
    OpenWebSitePageOrSay(kEditOpenNapServerHelpPage, "The help page");
}

std::optional<OpenNapServerRecord> CEditOpenNapServerDlg::Run(
    QWidget* parent, const std::vector<std::string>& groupNames, const OpenNapServerRecord& record,
    bool isNew) {
    CEditOpenNapServerDlg dialog(parent, groupNames, record, isNew);
    // Cancel, Escape and closing the window all end here with no record, which tells the caller to
    // leave its list as it is.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Record();
}
