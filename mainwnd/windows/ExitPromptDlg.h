#pragma once
#include <QDialog>
#include <cstdint>

#include "platform/EventLoop.h"

class QPushButton;
class QRadioButton;

// The exit prompt while transfers run: exit after the transfers, power off after them, or exit
// now. It keeps coming back to the front while it waits, since the main window may be hidden.
class CExitPromptDlg : public QDialog {
    Q_OBJECT
  public:
    enum Choice : uint32_t { kExitAfterTransfers = 1, kPowerOffAfterTransfers = 2, kExitNow = 3 };
    static constexpr int kFrontTimerMs = 2000;

    explicit CExitPromptDlg(QWidget* parent = nullptr);
    ~CExitPromptDlg() override;

    // Valid after the dialog ended with OK.
    uint32_t ChoiceMade() const { return m_choice; }

    QRadioButton* ExitAfterButton() const { return m_exitAfter; }
    QRadioButton* PowerOffAfterButton() const { return m_powerOffAfter; }
    QRadioButton* ExitNowButton() const { return m_exitNow; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The program loop's timer that brings the prompt back to the front; 0 without a loop.
    platform::EventLoop::TimerId FrontTimer() const { return m_front; }

  private:
    void OnOk();

    QRadioButton* m_exitAfter;
    QRadioButton* m_powerOffAfter;
    QRadioButton* m_exitNow;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    platform::EventLoop::TimerId m_front = 0;
    uint32_t m_choice = kExitAfterTransfers;
};
