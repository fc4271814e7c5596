/*
 * Builds the close prompt at fixed dialog-unit positions and, on OK, folds the radio choice and
 * the check box into one stored number. The constructor reads that number to preselect a button,
 * and OnOk writes it back before it accepts. A caller that reads the setting again after an
 * accepted run therefore gets the new answer.
 */
#include "mainwnd/windows/CloseActionDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {}  // namespace

CCloseActionDlg::CCloseActionDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tulgo"));
    mainwnd::SizeInDialogUnits(this, 252, 135);

    auto* icon = new QLabel(this);
    icon->setPixmap(mainwnd::ClosePromptIcon().pixmap(32, 32));
    PlaceInDialogUnits(icon, 7, 7, 21, 20);

    auto* question = new QLabel(ui::LangQText(3000), this);
    question->setWordWrap(true);
    PlaceInDialogUnits(question, 36, 7, 209, 24);

    m_hide = new QRadioButton(ui::LangQText(3001), this);
    PlaceInDialogUnits(m_hide, 36, 36, 209, 12);
    m_exit = new QRadioButton(ui::LangQText(3002), this);
    PlaceInDialogUnits(m_exit, 36, 50, 209, 12);

    auto* hint = new QLabel(ui::LangQText(3003), this);
    hint->setWordWrap(true);
    PlaceInDialogUnits(hint, 36, 67, 209, 34);

    m_dontAsk = new QCheckBox(ui::LangQText(3004), this);
    PlaceInDialogUnits(m_dontAsk, 7, 114, 150, 12);

    m_ok = new QPushButton(ui::LangQText(3005), this);
    m_ok->setDefault(true);
    PlaceInDialogUnits(m_ok, 195, 112, 50, 16);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });

    // A stored 0 preselects hiding and a stored 1 preselects exiting.
    const int32_t stored = ReadSetting(kCloseAction);
    (stored != 0 ? m_exit : m_hide)->setChecked(true);
    // The box starts ticked whatever is stored, so an untouched OK stores 100 or 101.
    m_dontAsk->setChecked(true);
}

void CCloseActionDlg::OnOk() {
    // Exit with the box ticked gives 1 + 100 = 101; hide with the box clear gives 0.
    const int32_t value = (m_exit->isChecked() ? 1 : 0) + (m_dontAsk->isChecked() ? 100 : 0);
    if (services().settings) services().settings->Set(kCloseAction, value);
    accept();
}
