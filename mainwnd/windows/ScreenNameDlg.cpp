/*
 * Asks for a screen name in a small modal dialog and returns it cleaned up. Ask builds the dialog
 * and runs it; OK leads to accept, which stores the cleaned text before the dialog closes, and Ask
 * then reads it.
 */
#include "mainwnd/windows/ScreenNameDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/ModalRunner.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {

constexpr int kTextScreenNameTitle = 2800;
constexpr int kTextPrompt = 2801;
constexpr int kTextScreenNameOk = 2802;
constexpr int kTextCancel = 2803;

}  // namespace

CScreenNameDlg::CScreenNameDlg(QWidget* parent, const std::string& current)
    : QDialog(parent),
      m_edit(new QLineEdit(this)),
      m_ok(new QPushButton(ui::LangQText(kTextScreenNameOk), this)),
      m_cancel(new QPushButton(ui::LangQText(kTextCancel), this)) {
    setWindowTitle(ui::LangQText(kTextScreenNameTitle));
    // Wide enough for the prompt on one line.
    mainwnd::SizeInDialogUnits(this, 250, 62);

    auto* prompt = new QLabel(ui::LangQText(kTextPrompt), this);
    prompt->setProperty("controlId", kIdText);
    PlaceInDialogUnits(prompt, 7, 7, 236, 10);

    m_edit->setProperty("controlId", kIdEdit);
    m_edit->setObjectName(QStringLiteral("name"));
    PlaceInDialogUnits(m_edit, 7, 20, 236, 13);
    m_edit->setFont(ui::ProgramDynFont());
    m_edit->setMaxLength(kMaxTyped);
    m_edit->setText(ui::ToQString(current));

    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    PlaceInDialogUnits(m_ok, 70, 41, 50, 14);
    PlaceInDialogUnits(m_cancel, 130, 41, 50, 14);
    m_ok->setDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_edit->setFocus();
}

std::string CScreenNameDlg::CleanName(std::string_view typed) {
    // The length is cut first; the replacements after it swap one byte for another and cannot make
    // the name longer. The loop turns my "big" name into my_'big'_name.
    std::string name = CutText(typed, kMaxKept);
    for (char& c : name) {
        if (c == '"') c = '\'';
        if (c == ' ') c = '_';
    }
    StripControlChars(true, name);
    return name;
}

// Overrides the slot OK is connected to; the call is virtual, so the name is stored before the
// dialog ends.
void CScreenNameDlg::accept() {
    m_name = CleanName(ui::ToBytes(m_edit->text()));
    QDialog::accept();
}

std::optional<std::string> CScreenNameDlg::Ask(QWidget* parent, const std::string& current) {
    CScreenNameDlg dialog(parent, current);
    // Only a dialog that was not accepted gives nullopt. An accepted name can still be empty,
    // which the caller has to check.
    if (mainwnd::RunModal(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Name();
}
