#include "settings/windows/WizardPage.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/WrappedRadio.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

using mainwnd::PlaceInDialogUnits;

namespace {

constexpr int kTextBack = 5000;
constexpr int kTextNext = 5001;
constexpr int kTextCancel = 5002;

constexpr int kButtonTop = 153;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

}  // namespace

CWizardPage::CWizardPage(QWidget* parent, WizardPage kind, int backId)
    : QWidget(parent), m_kind(kind) {
    mainwnd::SizeInDialogUnits(this, kWidth, kHeight);
    if (backId != 0) m_back = AddButton(backId, kTextBack, "back", 124, kButtonTop, kButtonWidth);
    m_next = AddButton(kNextId, kTextNext, "next", 178, kButtonTop, kButtonWidth);
    m_cancel = AddButton(kCancelId, kTextCancel, "cancel", 236, kButtonTop, kButtonWidth);
}

void CWizardPage::Keep(int id, QWidget* control, const char* name) {
    control->setProperty("controlId", id);
    if (name) control->setObjectName(QString::fromLatin1(name));
    m_controls[id] = control;
}

QLabel* CWizardPage::AddText(int id, int slot, int x, int y, int width, int height) {
    auto* label = new QLabel(ui::LangQText(slot), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Texts are shown as they are: "&" is no mnemonic and nothing is read as markup.
    label->setTextFormat(Qt::PlainText);
    PlaceInDialogUnits(label, x, y, width, height);
    Keep(id, label, nullptr);
    return label;
}

void CWizardPage::Join(int group, QRadioButton* radio, int id) {
    QButtonGroup*& buttons = m_groups[group];
    if (!buttons) buttons = new QButtonGroup(this);
    buttons->addButton(radio, id);
    Keep(id, radio, nullptr);
    radio->setObjectName(QStringLiteral("radio%1").arg(id));
}

QRadioButton* CWizardPage::AddRadio(int id, int group, const QString& text, int x, int y, int width,
                                    int height) {
    auto* radio = new QRadioButton(text, this);
    PlaceInDialogUnits(radio, x, y, width, height);
    Join(group, radio, id);
    return radio;
}

QRadioButton* CWizardPage::AddWrappedRadio(int id, int group, const QString& text, int x, int y,
                                           int width, int height) {
    QRadioButton* radio = mainwnd::WrappedRadio(this, text, x, y, width, height);
    Join(group, radio, id);
    return radio;
}

QLineEdit* CWizardPage::AddEdit(int id, const char* name, int x, int y, int width, int height) {
    auto* edit = new QLineEdit(this);
    PlaceInDialogUnits(edit, x, y, width, height);
    edit->setFont(ui::ProgramDynFont());
    Keep(id, edit, name);
    return edit;
}

CNumberEdit* CWizardPage::AddNumber(int id, const char* name, int x, int y, int width, int height) {
    auto* edit = new CNumberEdit(1, 65535, this);
    PlaceInDialogUnits(edit, x, y, width, height);
    edit->setFont(ui::ProgramDynFont());
    Keep(id, edit, name);
    return edit;
}

QPushButton* CWizardPage::AddButton(int id, int slot, const char* name, int x, int y, int width,
                                    int height) {
    auto* button = new QPushButton(ui::LangQText(slot), this);
    // Enter belongs to the wizard (the page's Next), not to the button that has the focus.
    button->setAutoDefault(false);
    PlaceInDialogUnits(button, x, y, width, height);
    Keep(id, button, name);
    return button;
}

QWidget* CWizardPage::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QRadioButton* CWizardPage::Radio(int id) const {
    return qobject_cast<QRadioButton*>(Control(id));
}

int CWizardPage::SelectedRadio(int group) const {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return 0;
    const int id = it->second->checkedId();
    return id < 0 ? 0 : id;
}

void CWizardPage::SelectRadio(int id) {
    if (QRadioButton* radio = Radio(id)) radio->setChecked(true);
}

void CWizardPage::ClearRadios(int group) {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return;
    // An exclusive group keeps one radio checked.
    it->second->setExclusive(false);
    for (QAbstractButton* radio : it->second->buttons()) radio->setChecked(false);
    it->second->setExclusive(true);
}

void CWizardPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    if (paintHook) paintHook(painter);
}
