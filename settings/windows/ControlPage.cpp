/*
 * Builds the controls of a page and keeps them findable by number. Each Add method makes a widget
 * on the current parent, has it placed in dialog units and hands it to Keep, which enters its id
 * in m_controls; radios go through Join, which also puts them into the button group for their
 * group number. The lookup and selection methods work from those two maps alone. The maps hold
 * plain pointers and own nothing, so a control must not be deleted while its id may still be
 * looked up.
 */
#include "settings/windows/ControlPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/WrappedRadio.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/PlainTextValidator.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

using mainwnd::PlaceInDialogUnits;

namespace {

// The text broken into lines at blanks so that each fits the width (a longer word stands alone).
QString WrappedToWidth(const QString& text, const QFont& font, int width) {
    // Fills each line greedily. With a font 10 pixels wide per character and a width of 100, "Show
    // all the files" becomes "Show all" (80) and "the files" (90), since "Show all the" would need
    // 120. Runs of blanks shrink to one, and an empty text stays empty.
    const QFontMetrics metrics(font);
    QString out;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The test for an empty line lets a word wider than the width through, with no empty line
        // put before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            out += line + QLatin1Char('\n');
            line = word;
        } else {
            line = longer;
        }
    }
    return out + line;
}

}  // namespace

CControlPage::CControlPage(QWidget* parent) : QWidget(parent) {}

// A null name leaves the object name as it is, so callers can set one of their own afterwards, as
// Join and KeepCheck do.
void CControlPage::Keep(int id, QWidget* control, const char* name) {
    if (name) control->setObjectName(QString::fromLatin1(name));
    // Id 0: a control nothing finds again (a frame without an id).
    if (id == 0) return;
    control->setProperty("controlId", id);
    // A second control with the same id takes over the entry; the first stays on the page but
    // Control no longer finds it.
    m_controls[id] = control;
}

QLabel* CControlPage::AddText(int id, int slot, int x, int y, int width, int height) {
    return AddText(id, ui::LangQText(slot), x, y, width, height);
}

QLabel* CControlPage::AddText(int id, const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, m_parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Texts are shown as they are: "&" is no mnemonic and nothing is read as markup.
    label->setTextFormat(Qt::PlainText);
    PlaceInDialogUnits(label, x, y, width, height);
    Keep(id, label, nullptr);
    return label;
}

// The button group belongs to the page and not to a tab, so radios with different parents still
// exclude each other when they share a group number. The control id doubles as the id inside the
// group, which lets SelectedRadio return it directly. Ids should be above 0: Qt replaces -1 by an
// id of its own, and 0 means no selection here.
void CControlPage::Join(int group, QRadioButton* radio, int id) {
    // A reference into the map: a new group number gets a null entry, and the assignment below
    // fills that same entry.
    QButtonGroup*& buttons = m_groups[group];
    if (!buttons) buttons = new QButtonGroup(this);
    buttons->addButton(radio, id);
    Keep(id, radio, nullptr);
    radio->setObjectName(QStringLiteral("radio%1").arg(id));
}

QRadioButton* CControlPage::AddRadio(int id, int group, const QString& text, int x, int y,
                                     int width, int height) {
    auto* radio = new QRadioButton(text, m_parent);
    PlaceInDialogUnits(radio, x, y, width, height);
    Join(group, radio, id);
    return radio;
}

QRadioButton* CControlPage::AddWrappedRadio(int id, int group, const QString& text, int x, int y,
                                            int width, int height) {
    QRadioButton* radio = mainwnd::WrappedRadio(m_parent, text, x, y, width, height);
    Join(group, radio, id);
    return radio;
}

QCheckBox* CControlPage::KeepCheck(int id, QCheckBox* check, const char* name) {
    Keep(id, check, name);
    if (!name) check->setObjectName(QStringLiteral("check%1").arg(id));
    return check;
}

QCheckBox* CControlPage::AddCheck(int id, int slot, const char* name, int x, int y, int width,
                                  int height) {
    auto* check = new QCheckBox(ui::LangQText(slot), m_parent);
    PlaceInDialogUnits(check, x, y, width, height);
    return KeepCheck(id, check, name);
}

QCheckBox* CControlPage::AddWrappedCheck(int id, const QString& text, int x, int y, int width,
                                         int height) {
    return KeepCheck(id, mainwnd::WrappedCheck(m_parent, text, x, y, width, height), nullptr);
}

QPushButton* CControlPage::AddPushCheck(int id, int slot, const char* name, int x, int y, int width,
                                        int height) {
    auto* button = new QPushButton(m_parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    // Placed before the text is set, because the wrap width below is taken from the button's
    // placed width.
    PlaceInDialogUnits(button, x, y, width, height);
    // Room for the button's frame on both sides.
    const int textWidth = button->width() - 2 * ui::DialogUnitsX(4);
    // A QPushButton does not wrap its text by itself, so the line breaks are written into it. They
    // are worked out once, for this width and font.
    button->setText(WrappedToWidth(ui::LangQText(slot), button->font(), textWidth));
    Keep(id, button, name);
    return button;
}

QGroupBox* CControlPage::AddGroup(int id, int slot, int x, int y, int width, int height) {
    return AddGroup(id, ui::LangQText(slot), x, y, width, height);
}

QGroupBox* CControlPage::AddGroup(int id, const QString& title, int x, int y, int width,
                                  int height) {
    auto* group = new QGroupBox(title, m_parent);
    PlaceInDialogUnits(group, x, y, width, height);
    Keep(id, group, nullptr);
    // Behind the controls placed over it, whichever was made first.
    group->lower();
    return group;
}

QLineEdit* CControlPage::AddEdit(int id, const char* name, int x, int y, int width, int height) {
    auto* edit = new QLineEdit(m_parent);
    PlaceInDialogUnits(edit, x, y, width, height);
    edit->setFont(ui::ProgramDynFont());
    CPlainTextValidator::Apply(edit);
    Keep(id, edit, name);
    return edit;
}

CNumberEdit* CControlPage::AddNumber(int id, const char* name, int x, int y, int width, int height,
                                     int32_t minimum, int32_t maximum) {
    auto* edit = new CNumberEdit(minimum, maximum, m_parent);
    PlaceInDialogUnits(edit, x, y, width, height);
    edit->setFont(ui::ProgramDynFont());
    Keep(id, edit, name);
    return edit;
}

QPushButton* CControlPage::AddButton(int id, int slot, const char* name, int x, int y, int width,
                                     int height) {
    return AddButton(id, ui::LangQText(slot), name, x, y, width, height);
}

QPushButton* CControlPage::AddButton(int id, const QString& text, const char* name, int x, int y,
                                     int width, int height) {
    auto* button = new QPushButton(text, m_parent);
    // Enter belongs to the page (or its wizard), not to the button that has the focus.
    button->setAutoDefault(false);
    PlaceInDialogUnits(button, x, y, width, height);
    Keep(id, button, name);
    return button;
}

QComboBox* CControlPage::AddList(int id, const char* name, const QStringList& items, int x, int y,
                                 int width, int height) {
    auto* list = new QComboBox(m_parent);
    list->setEditable(false);
    list->addItems(items);
    // Fixed items open without a scroll bar; a list filled later keeps the default.
    if (!items.isEmpty()) list->setMaxVisibleItems(static_cast<int>(items.size()));
    PlaceInDialogUnits(list, x, y, width, height);
    Keep(id, list, name);
    return list;
}

// Null for an id that was not kept, 0 included.
QWidget* CControlPage::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Null for an unknown id and also for a control that is no radio, so SelectRadio ignores both.
QRadioButton* CControlPage::Radio(int id) const {
    return qobject_cast<QRadioButton*>(Control(id));
}

int CControlPage::SelectedRadio(int group) const {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return 0;
    // checkedId is -1 while no radio is checked; this is reported as 0, the same as for a group
    // that does not exist.
    const int id = it->second->checkedId();
    return id < 0 ? 0 : id;
}

void CControlPage::SelectRadio(int id) {
    // The exclusive group unchecks the radio chosen before. A change made in code emits toggled
    // but not clicked, so handlers on clicked do not run.
    if (QRadioButton* radio = Radio(id)) radio->setChecked(true);
}

void CControlPage::ClearRadios(int group) {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return;
    // An exclusive group keeps one radio checked.
    it->second->setExclusive(false);
    for (QAbstractButton* radio : it->second->buttons()) radio->setChecked(false);
    // Switched back only after the loop, so that the next choice excludes the others again.
    it->second->setExclusive(true);
}

// The hook draws with the same painter, over the face just filled. The painter ends with this
// call, so a hook must not keep a reference to it.
void CControlPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    if (paintHook) paintHook(painter);
}
