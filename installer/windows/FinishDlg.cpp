/*
 * Turns the outcome of an install run into the three texts of the closing page. The text functions
 * are static and read nothing but the outcome, so they work without a page; the constructor lays
 * out what they return. What is listed comes from the uninstall record, and comparing it with the
 * list of written files tells new files from those that were already there. Paths are matched as
 * exact strings, so they must be built the same way here as in the install steps.
 */
#include "installer/windows/FinishDlg.h"

#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

#include "installer/Folders.h"
#include "installer/windows/Payloads.h"

namespace installer {
namespace {

QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// "/opt/Tulgo/a" gives "a"; a path without a slash is shown whole.
QString FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return Shown(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool HasFile(const InstallOutcome& outcome, const std::string& path) {
    return std::find(outcome.record.files.begin(), outcome.record.files.end(), path) !=
           outcome.record.files.end();
}

}  // namespace

QString CFinishDlg::HeadingText(const InstallOutcome& outcome) {
    return outcome.complete ? QStringLiteral("Tulgo is installed.")
                            : QStringLiteral(
                                  "Tulgo is installed only in part: the steps marked FAILED on "
                                  "the page before did not finish.");
}

QString CFinishDlg::PlacesText(const InstallOutcome& outcome) {
    const InstallTargets& targets = outcome.targets;
    QStringList lines;
    QStringList written;
    QStringList kept;
    for (const std::string& file : outcome.record.files) {
        // A recorded file that this run did not write is an older one still on disk after its
        // replacement failed. With a and b recorded and only a written, the line reads "a; kept
        // from before: b".
        const bool now = std::find(outcome.written.begin(), outcome.written.end(), file) !=
                         outcome.written.end();
        (now ? written : kept) << FileName(file);
    }
    QString files = written.isEmpty() ? QStringLiteral("no file could be written")
                                      : written.join(QStringLiteral(", "));
    if (!kept.isEmpty())
        files += QStringLiteral("; kept from before: ") + kept.join(QStringLiteral(", "));
    // Both values go into one arg() call, so a "%2" inside the folder's name is not taken for the
    // second placeholder.
    lines << QStringLiteral("Program folder: %1 (%2)").arg(Shown(targets.programFolder), files);
    for (const std::string& shortcut : outcome.record.shortcuts) {
        // The record keeps all shortcuts in one list without their kind; the folder a shortcut
        // lies in tells the menu entry from the launcher.
        const bool menu = IsInside(shortcut, targets.menuFolder);
        lines << (menu ? QStringLiteral("Menu entry: %1") : QStringLiteral("Desktop launcher: %1"))
                     .arg(Shown(shortcut));
    }
    // The paths are put into the record before either copy is written, so a filled list alone does
    // not prove that a record exists. The first entry is the one in the record folder.
    if (outcome.recordWritten && !outcome.record.records.empty())
        lines << QStringLiteral("Uninstall record: %1, and a copy in the program folder")
                     .arg(Shown(outcome.record.records[0]));
    const std::string uninstaller = Child(targets.programFolder, std::string(kUninstallerName));
    // The hint appears only when the uninstaller is among the recorded files, so the user is not
    // sent to a program that was never put there.
    if (HasFile(outcome, uninstaller))
        lines << QStringLiteral("To remove Tulgo again, run %1.").arg(Shown(uninstaller));
    return lines.join(QLatin1Char('\n'));
}

// The install for every user is answered first because its steps include no launch. Without a
// launch result the text is empty, and the constructor then hides the label.
QString CFinishDlg::StartedText(const InstallOutcome& outcome) {
    if (outcome.targets.systemWide)
        return QStringLiteral(
                   "Tulgo is installed for every user and is not started as root. Each user "
                   "starts it from the applications menu (Tulgo) or with %1.")
            .arg(Shown(outcome.client));
    if (!outcome.launch) return {};
    if (outcome.launch->ok) return QStringLiteral("Tulgo has been started.");
    return QStringLiteral("Tulgo was not started: %1")
        .arg(QString::fromUtf8(outcome.launch->reason));
}

CFinishDlg::CFinishDlg(const InstallOutcome& outcome, QWidget* parent) : CSetupPage(parent) {
    auto* column = new QVBoxLayout(this);
    m_heading = AddText(column, HeadingText(outcome));
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    column->addSpacing(fontMetrics().height() / 2);
    m_places = AddText(column, PlacesText(outcome));
    m_places->setObjectName(QStringLiteral("places"));
    // Lets the user copy the paths, such as the uninstaller's, from the page.
    m_places->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addSpacing(fontMetrics().height() / 2);
    m_started = AddText(column, StartedText(outcome));
    m_started->setObjectName(QStringLiteral("started"));
    m_started->setVisible(!m_started->text().isEmpty());
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* finish = AddButton(row, QStringLiteral("Finish"), QStringLiteral("finish"));
    finish->setDefault(true);
    column->addLayout(row);
    connect(finish, &QPushButton::clicked, this, &QDialog::accept);
    finish->setFocus();
    FitTemplate();
}

}  // namespace installer
