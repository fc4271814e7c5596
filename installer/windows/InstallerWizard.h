#pragma once
// The setup program's run: the pages one after the other, each built anew for its visit. The
// progress page's last step starts the installed client; the last page says what went where.
//
//   welcome  -- Next -->  licence  -- YES -->  folder  -- Next -->  progress  -- Next -->  finish
//            <-- Back --          <-- Back --      |  ^                 ^
//                                    Tulgo runs there  Cancel           | it has closed
//                                                  v  |                 |
//                                                 running client -------+
//
// Cancel, "No, I do not accept" or closing a page ends the run. The folder page's folder is
// taken only with "Next >": one merely browsed to is dropped when the user goes back.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "installer/Folders.h"
#include "installer/RunningClient.h"
#include "installer/windows/FolderDlg.h"
#include "installer/windows/Payloads.h"
#include "installer/windows/ProgressDlg.h"

namespace installer {

class CSetupPage;

class CInstallerWizard : public QObject {
    Q_OBJECT

  public:
    enum State { kWelcome, kLicense, kFolder, kRunningClient, kProgress, kFinish, kEnded };

    // places: where the install goes (the superuser's is for every user).
    CInstallerWizard(std::span<const Payload> payloads, InstallPlaces places,
                     QObject* parent = nullptr);
    ~CInstallerWizard() override;

    void SetFolderChooser(CFolderDlg::FolderChooser chooser) { m_chooser = std::move(chooser); }
    // Before Start: where the install goes.
    void SetPlaces(InstallPlaces places);
    void Start();

    State CurrentState() const { return m_state; }
    CSetupPage* CurrentPage() const { return m_page.get(); }
    const QString& ProgramFolder() const { return m_programFolder; }

  Q_SIGNALS:
    // The run is over.
    void Finished();

  private:
    void Show(State state);
    void OnPageDone(int result);

    std::span<const Payload> m_payloads;
    InstallPlaces m_places;
    CFolderDlg::FolderChooser m_chooser = CFolderDlg::DefaultChooser();
    QString m_programFolder;
    State m_state = kWelcome;
    std::unique_ptr<CSetupPage> m_page;
    InstallOutcome m_outcome;
    std::vector<RunningClient> m_running;  // of the install in the folder taken
};

}  // namespace installer
