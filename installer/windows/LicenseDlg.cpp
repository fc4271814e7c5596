/*
 * Builds the licence page and maps its three buttons to dialog results: back to kBack, accept to
 * Accepted and decline to Rejected. The text passes through Naming first, so that it quotes the
 * very captions of the buttons below it.
 */
#include "installer/windows/LicenseDlg.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace installer {

QString CLicenseDlg::Naming(QString agreement) {
    return agreement.replace(QLatin1String("{accept}"), QLatin1String(kAcceptText))
        .replace(QLatin1String("{decline}"), QLatin1String(kDeclineText));
}

CLicenseDlg::CLicenseDlg(const QString& agreement, QWidget* parent) : CSetupPage(parent) {
    auto* column = new QVBoxLayout(this);
    AddText(column, QStringLiteral("Please read the following license agreement."));
    AddText(column, QStringLiteral("Press the PageDown key to view the entire agreement."));
    m_agreement = new QPlainTextEdit(this);
    m_agreement->setObjectName(QStringLiteral("agreement"));
    m_agreement->setReadOnly(true);
    m_agreement->setPlainText(Naming(agreement));
    m_agreement->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_agreement->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_agreement, 1);
    AddText(column,
            QStringLiteral("Do you accept ALL the terms of the preceding license agreement?  "
                           "You must accept this agreement to install the Tulgo software."));
    auto* row = new QHBoxLayout;
    QPushButton* back = AddButton(row, QStringLiteral("< Back"), QStringLiteral("back"));
    row->addStretch(1);
    // The '&' makes the first letter a shortcut (Alt+Y, Alt+N). It is added here because the
    // constants also go into the agreement as plain text.
    QPushButton* yes =
        AddButton(row, QLatin1Char('&') + QLatin1String(kAcceptText), QStringLiteral("accept"));
    QPushButton* no =
        AddButton(row, QLatin1Char('&') + QLatin1String(kDeclineText), QStringLiteral("decline"));
    column->addLayout(row);
    connect(back, &QPushButton::clicked, this, [this] { done(kBack); });
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    // With the focus here PageDown scrolls the text at once, as the line above it promises.
    m_agreement->setFocus();
    FitTemplate();
}

void CLicenseDlg::keyPressEvent(QKeyEvent* event) {
    // Agreeing takes a click on its button, never a stray Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Other keys keep their dialog meaning: Escape still rejects.
    CSetupPage::keyPressEvent(event);
}

}  // namespace installer
