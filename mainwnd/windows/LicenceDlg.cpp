/*
 * Shows the licence agreement and reports whether it was accepted. RunLicenceAgreement builds the
 * dialog, has LoadAgreement decode and fill in the text, and runs it modally only if that worked.
 * A text that can't be decoded thus counts as not accepted, and the user sees no dialog.
 */
#include "mainwnd/windows/LicenceDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "core/ScrambledFile.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/ModalRunner.h"
#include "resources/Agreement.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

CLicenceDlg::CLicenceDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tulgo License Agreement"));
    mainwnd::SizeInDialogUnits(this, 216, 244);

    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PlaceInDialogUnits(m_edit, 7, 7, 202, 186);

    auto* question =
        new QLabel(QStringLiteral("Do you accept the terms of the above license agreement?"), this);
    question->setAlignment(Qt::AlignCenter);
    question->setWordWrap(true);
    PlaceInDialogUnits(question, 7, 198, 202, 18);

    m_accept = new QPushButton(QString::fromLatin1(kAcceptText), this);
    PlaceInDialogUnits(m_accept, 7, 221, 98, 16);
    m_decline = new QPushButton(QString::fromLatin1(kDeclineText), this);
    PlaceInDialogUnits(m_decline, 111, 221, 98, 16);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_decline, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting takes a deliberate click: Enter while reading the text does nothing.
    m_accept->setAutoDefault(false);
    m_decline->setAutoDefault(false);

    // Focus goes to the text, so the keyboard scrolls it instead of pressing a button.
    m_edit->setFocus();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

bool CLicenceDlg::LoadAgreement(std::string_view stored) {
    std::string text;
    // The input is cut to 65552 bytes, 16 more than kMaxText. A shorter or empty view passes
    // whole, as substr limits the length to what is there.
    if (!CScrambledFile::UnscrambleImage(stored.substr(0, 16 + kMaxText), kCheckAgreement, text))
        return false;
    // The text ends at its first NUL.
    text.resize(std::min(text.size(), text.find('\0')));
    // m_text keeps the text with the button names put in, the same as the edit box shows.
    m_text = resources::AgreementNaming(text, kAcceptText, kDeclineText);
    m_edit->setPlainText(ui::ToQString(m_text));
    return true;
}

bool RunLicenceAgreement(QWidget* parent) {
    CLicenceDlg dialog(parent);
    if (!dialog.LoadAgreement(resources::StoredAgreement())) return false;
    // Closing the box or pressing Escape ends in Rejected, the same as declining.
    return mainwnd::RunModal(dialog) == QDialog::Accepted;
}
