#pragma once
// Page 4: runs the install steps once it is shown, on a thread of its own, and shows each step
// as DONE or FAILED with the reason. When every step is done the page ends by itself; after a
// failure it says the installation is incomplete and waits for "Close". It cannot be closed
// while the steps run.
#include <array>
#include <memory>
#include <thread>

#include "installer/windows/InstallSteps.h"
#include "installer/windows/SetupPage.h"

class QLabel;
class QPushButton;

namespace installer {

class CProgressDlg : public CSetupPage {
    Q_OBJECT

  public:
    explicit CProgressDlg(std::unique_ptr<CInstallSteps> steps, QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // The step lines, then the line of the client's start (never changed).
    QLabel* Line(int index) const { return m_lines[index]; }
    QLabel* Outcome() const { return m_outcome; }
    bool Complete() const { return m_failures == 0; }

    void reject() override;

  Q_SIGNALS:
    // Every step has run; emitted before the page ends by itself.
    void StepsDone(bool complete);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnStepDone(int step, const StepResult& result);

    static constexpr int kLines = CInstallSteps::kStepCount + 1;
    std::unique_ptr<CInstallSteps> m_steps;
    std::array<QLabel*, kLines> m_lines{};
    QLabel* m_outcome;
    QPushButton* m_close;
    std::thread m_worker;
    bool m_started = false;
    bool m_running = false;
    int m_failures = 0;
};

}  // namespace installer
