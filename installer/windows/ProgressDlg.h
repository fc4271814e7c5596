#pragma once
// Page 4: runs the install steps once it is shown, on a thread of its own, and shows each step
// as DONE or FAILED with the reason. When every step has run, "Next >" leads to the last page;
// after a failure the page first says that the installation is incomplete. It cannot be closed
// while the steps run.
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "installer/windows/InstallSteps.h"
#include "installer/windows/SetupPage.h"

class QLabel;
class QPushButton;

namespace installer {

// What the last page tells of the run.
struct InstallOutcome {
    InstallTargets targets;
    UninstallRecord record;            // what the uninstaller is to remove
    std::vector<std::string> written;  // the program files this run wrote
    std::string client;                // the client's program file
    bool complete = false;             // every step done
    bool recordWritten = false;
    std::optional<StepResult> launch;  // the client's start, when the install has that step
};

class CProgressDlg : public CSetupPage {
    Q_OBJECT

  public:
    explicit CProgressDlg(std::unique_ptr<CInstallSteps> steps, QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // The line of each step, in the order they run.
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    QLabel* Line(int index) const { return m_lines[index]; }
    QLabel* Outcome() const { return m_outcome; }
    bool Complete() const { return m_failures == 0; }
    // Once the steps have run.
    const InstallOutcome& Result() const { return m_result; }

    void reject() override;

  Q_SIGNALS:
    // Every step has run.
    void StepsDone(bool complete);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnStepDone(size_t index, const StepResult& result);

    std::unique_ptr<CInstallSteps> m_steps;
    std::vector<CInstallSteps::Step> m_order;
    std::vector<QLabel*> m_lines;
    QLabel* m_outcome;
    QPushButton* m_next;
    std::thread m_worker;
    InstallOutcome m_result;
    bool m_started = false;
    bool m_running = false;
    int m_failures = 0;
};

}  // namespace installer
