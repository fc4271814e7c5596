#include "chat/windows/TextPromptDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/Codepage.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/ModalRunner.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

CTextPromptDlg::CTextPromptDlg(QWidget* parent)
    : QDialog(parent),
      m_edit(new QLineEdit(this)),
      m_prompt(new QLabel(this)),
      m_ok(new QPushButton(ui::LangQText(kTextOk), this)),
      m_cancel(new QPushButton(ui::LangQText(kTextCancel), this)) {
    mainwnd::SizeInDialogUnits(this, 197, 46);
    m_edit->setProperty("controlId", kIdEdit);
    m_edit->setObjectName(QStringLiteral("value"));
    PlaceInDialogUnits(m_edit, 7, 24, 122, 14);
    m_edit->setFont(ui::ProgramDynFont());
    m_prompt->setProperty("controlId", kIdPrompt);
    PlaceInDialogUnits(m_prompt, 7, 6, 125, 16);
    m_prompt->setFont(ui::ProgramDynFont());
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    PlaceInDialogUnits(m_ok, 140, 7, 50, 14);
    PlaceInDialogUnits(m_cancel, 140, 24, 50, 14);
    m_ok->setDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CTextPromptDlg::Load() {
    setWindowTitle(ui::ToQString(title));
    m_prompt->setText(ui::ToQString(prompt));
    // The edit counts characters; the byte limit is kept when the value is taken.
    m_edit->setMaxLength(static_cast<int>(maxLength));
    m_edit->setText(ui::ToQString(CutText(value, maxLength)));
    m_edit->selectAll();
    m_edit->setFocus();
}

void CTextPromptDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_edit->selectAll();
    m_edit->setFocus();
}

std::optional<std::string> CTextPromptDlg::Ask() {
    Load();
    if (mainwnd::RunModal(*this) != QDialog::Accepted) return std::nullopt;
    return value;
}

void CTextPromptDlg::accept() {
    value = CutText(ui::ToBytes(m_edit->text()), maxLength);
    QDialog::accept();
}
