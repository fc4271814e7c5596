/*
 * Lets the user settle the install folder and checks it before the wizard moves on. Browse
 * replaces the folder with a subfolder of the one chosen, and Next closes the page as accepted
 * only when UnwritableReason finds nothing against it. Both work on m_folder, which the label
 * repeats, so a change to one must be made to the other. The folder picker is passed in as a
 * function, so the page can run without a real file dialog.
 */
#include "installer/windows/FolderDlg.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "installer/windows/InstallSteps.h"

namespace installer {

// getExistingDirectory returns a null string when the user cancels, which Browse recognises as
// empty.
CFolderDlg::FolderChooser CFolderDlg::DefaultChooser() {
    return [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
}

// The chooser must hold a function: Browse calls it without a test, and an empty std::function
// would throw.
CFolderDlg::CFolderDlg(const QString& folder, FolderChooser chooser, QWidget* parent)
    : CSetupPage(parent), m_folder(folder), m_chooser(std::move(chooser)) {
    auto* column = new QVBoxLayout(this);
    AddText(column, QStringLiteral("Tulgo will be installed to the following folder:"));
    auto* group = new QGroupBox(this);
    auto* inGroup = new QHBoxLayout(group);
    m_folderText = new QLabel(m_folder, group);
    m_folderText->setObjectName(QStringLiteral("folder"));
    // Plain text keeps a folder name that contains markup, such as "<b>", from being rendered as
    // formatting.
    m_folderText->setTextFormat(Qt::PlainText);
    m_folderText->setWordWrap(true);
    m_folderText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inGroup->addWidget(m_folderText, 1);
    column->addWidget(group);
    AddText(column, QStringLiteral("Click 'Browse' to install Tulgo to a different folder."));
    AddText(column, QStringLiteral("Click 'Next' to start the installation."));
    // Stays empty and hidden until Next has a reason to show.
    m_problem = AddText(column, QString());
    m_problem->setObjectName(QStringLiteral("problem"));
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    m_problem->setPalette(warning);
    m_problem->hide();
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    QPushButton* back = AddButton(row, QStringLiteral("< Back"), QStringLiteral("back"));
    QPushButton* browse = AddButton(row, QStringLiteral("Browse"), QStringLiteral("browse"));
    row->addStretch(1);
    QPushButton* next = AddButton(row, QStringLiteral("Next >"), QStringLiteral("next"));
    next->setDefault(true);
    QPushButton* cancel = AddButton(row, QStringLiteral("Cancel"), QStringLiteral("cancel"));
    column->addLayout(row);
    connect(back, &QPushButton::clicked, this, [this] { done(kBack); });
    connect(browse, &QPushButton::clicked, this, &CFolderDlg::Browse);
    connect(next, &QPushButton::clicked, this, &CFolderDlg::Next);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FitTemplate();
}

// "/home/u//" gives "/home/u/Tulgo". The root "/" is chopped to an empty string and gives
// "/Tulgo", not "//Tulgo".
QString CFolderDlg::InstallFolderWithin(const QString& parent) {
    QString folder = parent;
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder + QStringLiteral("/Tulgo");
}

void CFolderDlg::Browse() {
    // The chooser opens at the nearest folder that exists on the way to the current one.
    QFileInfo start(m_folder);
    // For "/home/u/Apps/Tulgo" where only "/home/u" exists, two steps up end the loop. The tests
    // for the root and for an empty path end it when no folder is found on the way.
    while (!start.isDir() && !start.isRoot() && !start.filePath().isEmpty())
        start = QFileInfo(start.path());
    const QString chosen = m_chooser(
        this, QStringLiteral("Setup will create a 'Tulgo' subfolder within the folder you choose."),
        start.filePath());
    // Cancelling keeps the folder as it was, and also a message about it that is still showing.
    if (chosen.isEmpty()) return;
    m_folder = InstallFolderWithin(chosen);
    m_folderText->setText(m_folder);
    // The message was about the previous folder; the new one is checked when Next is clicked.
    m_problem->hide();
}

void CFolderDlg::Next() {
    const std::string reason = UnwritableReason(QFile::encodeName(m_folder).toStdString());
    if (reason.empty()) {
        accept();
        return;
    }
    // The reason is a finished sentence with its own full stop, so the advice to browse can follow
    // directly. It holds a path in the file system's encoding, hence decodeName.
    m_problem->setText(QStringLiteral("Tulgo cannot be installed there: %1 Click 'Browse' to "
                                      "choose another folder.")
                           .arg(QFile::decodeName(QByteArray::fromStdString(reason))));
    m_problem->show();
}

}  // namespace installer
