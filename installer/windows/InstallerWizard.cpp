/*
 * Runs the setup pages as a state machine. Show builds the page for a state and connects its
 * finished signal to OnPageDone, which turns the page's result and the current state into the next
 * Show, until kEnded emits Finished. What one page yields for another is kept in the wizard: the
 * folder taken, the clients found running there and the outcome of the steps. A page is destroyed
 * on leaving it, so its answers are read out before the next Show.
 */
#include "installer/windows/InstallerWizard.h"

#include <QFile>

#include "installer/Folders.h"
#include "installer/windows/FinishDlg.h"
#include "installer/windows/InstallSteps.h"
#include "installer/windows/LicenseDlg.h"
#include "installer/windows/ProgressDlg.h"
#include "installer/windows/RunningClientDlg.h"
#include "installer/windows/WelcomeDlg.h"

#ifndef TULGO_DISPLAY_NAME
#error "TULGO_DISPLAY_NAME: the product and its version, from the build"
#endif

namespace installer {
namespace {

// Back to the byte encoding that file paths use on this system, the reverse of the decodeName that
// filled m_programFolder.
std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

// The payload span is only a view: the table behind it must outlive the wizard. m_places is
// declared before m_programFolder, so the folder is decoded from the filled member and not from
// the moved-from parameter.
CInstallerWizard::CInstallerWizard(std::span<const Payload> payloads, InstallPlaces places,
                                   QObject* parent)
    : QObject(parent),
      m_payloads(payloads),
      m_places(std::move(places)),
      m_programFolder(QFile::decodeName(m_places.programFolder.c_str())) {}

CInstallerWizard::~CInstallerWizard() = default;

// Also resets the folder offered, so a folder taken earlier would be lost.
void CInstallerWizard::SetPlaces(InstallPlaces places) {
    m_places = std::move(places);
    m_programFolder = QFile::decodeName(m_places.programFolder.c_str());
}

void CInstallerWizard::Start() {
    Show(kWelcome);
}

void CInstallerWizard::Show(State state) {
    m_state = state;
    // The page that just ended is still inside its own signal: it goes once that returns.
    if (m_page) m_page.release()->deleteLater();
    switch (state) {
        case kWelcome:
            m_page = std::make_unique<CWelcomeDlg>();
            break;
        case kLicense: {
            // Without a licence payload the page still opens, with an empty agreement.
            const Payload* text = FindPayload(m_payloads, kLicenseName);
            m_page = std::make_unique<CLicenseDlg>(
                text ? QString::fromUtf8(reinterpret_cast<const char*>(text->data),
                                         static_cast<qsizetype>(text->size))
                     : QString());
            break;
        }
        case kFolder:
            m_page = std::make_unique<CFolderDlg>(m_programFolder, m_chooser);
            break;
        case kRunningClient:
            m_page = std::make_unique<CRunningClientDlg>(m_running);
            break;
        case kProgress: {
            InstallTargets targets;
            // Only the program folder follows the user's choice; the menu and record folders stay
            // those of m_places.
            targets.programFolder = Local(m_programFolder);
            targets.menuFolder = m_places.menuFolder;
            targets.recordFolder = m_places.recordFolder;
            targets.displayName = TULGO_DISPLAY_NAME;
            targets.systemWide = m_places.systemWide;
            m_page = std::make_unique<CProgressDlg>(
                std::make_unique<CInstallSteps>(std::move(targets), m_payloads));
            break;
        }
        case kFinish:
            m_page = std::make_unique<CFinishDlg>(m_outcome);
            break;
        case kEnded:
            Q_EMIT Finished();
            return;
    }
    connect(m_page.get(), &QDialog::finished, this, &CInstallerWizard::OnPageDone);
    m_page->show();
}

void CInstallerWizard::OnPageDone(int result) {
    // Closing a page gives QDialog::Rejected (0), which is neither kBack (1500) nor Accepted (1)
    // and so leads to kEnded.
    const bool back = result == CSetupPage::kBack;
    const bool accepted = result == QDialog::Accepted;
    switch (m_state) {
        case kWelcome:
            Show(accepted ? kLicense : kEnded);
            return;
        case kLicense:
            Show(back ? kWelcome : accepted ? kFolder : kEnded);
            return;
        case kFolder:
            if (!accepted) {
                Show(back ? kLicense : kEnded);
                return;
            }
            // The cast relies on m_state naming the page that m_page holds. Read it before Show,
            // which lets the page go.
            m_programFolder = static_cast<CFolderDlg*>(m_page.get())->Folder();
            // Tulgo running from there is closed first.
            m_running = RunningClientsOf(Local(m_programFolder));
            Show(m_running.empty() ? kProgress : kRunningClient);
            return;
        case kRunningClient:
            Show(accepted ? kProgress : back ? kFolder : kEnded);
            return;
        case kProgress:
            // The page ends only once its steps have run.
            m_outcome = static_cast<CProgressDlg*>(m_page.get())->Result();
            Show(kFinish);
            return;
        case kFinish:
            Show(kEnded);
            return;
        case kEnded:
            return;
    }
}

}  // namespace installer
