/*
 * Lays out the welcome page: an enlarged title, the instructions and two buttons, where "Next >"
 * accepts the dialog and "Cancel" rejects it. It keeps no state of its own; the dialog result is
 * all that its user gets.
 */
#include "installer/windows/WelcomeDlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace installer {

CWelcomeDlg::CWelcomeDlg(QWidget* parent) : CSetupPage(parent) {
    auto* column = new QVBoxLayout(this);
    QLabel* title = AddText(column, QStringLiteral("W E L C O M E !"));
    QFont big = title->font();
    big.setBold(true);
    // Scaled from the page's font, so the title follows the user's settings: 10 points become 15.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    // Half a line of the page's own font, not of the enlarged title.
    column->addSpacing(fontMetrics().height() / 2);
    AddText(column, QStringLiteral("This program will install Tulgo onto your computer."));
    AddText(column, QStringLiteral(
                        "MAKE SURE THERE ARE NO OLD VERSIONS OF TULGO RUNNING BEFORE PROCEEDING."));
    AddText(column,
            QStringLiteral("Click the 'Next' button at the bottom of this window to continue."));
    AddText(
        column,
        QStringLiteral("Click the 'Cancel' button to stop the installation and exit at any time."));
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* next = AddButton(row, QStringLiteral("Next >"), QStringLiteral("next"));
    // Enter goes on from the start, as no button is an auto-default.
    next->setDefault(true);
    QPushButton* cancel = AddButton(row, QStringLiteral("Cancel"), QStringLiteral("cancel"));
    column->addLayout(row);
    connect(next, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last, because the fixed size is worked out from the finished layout.
    FitTemplate();
}

}  // namespace installer
