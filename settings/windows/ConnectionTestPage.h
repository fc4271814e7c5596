#pragma once
// The setup wizard's automatic connection test (step 50): the engine's status line and progress,
// Back, "Cancel Test / Manually Configure" and Cancel. Next stays disabled; the test itself ends
// by telling the wizard the step that follows.
#include <functional>
#include <memory>

#include "settings/windows/WizardPage.h"

class CConnectionTest;
class QLabel;
class QProgressBar;

class CConnectionTestPage final : public CWizardPage {
    Q_OBJECT
  public:
    static constexpr int kManualId = 1034;
    static constexpr int kStatusId = 1021;
    static constexpr int kProgressId = 1020;

    explicit CConnectionTestPage(QWidget* parent);
    ~CConnectionTestPage() override;

    // A fresh test with the ports as they stand; without a program loop to run it on the test
    // ends at once as one without servers does.
    void StartTest();
    void StopTest();
    // The ports the test tries, set by the failure pages; Finish writes them on the automatic
    // path.
    uint16_t TcpPort() const;
    uint16_t UdpPort() const;
    void SetTcpPort(uint16_t port);
    void SetUdpPort(uint16_t port);

    CConnectionTest* Test() const { return m_test.get(); }
    // Whether a test server is configured to test against.
    bool HasServers() const;
    QLabel* StatusLine() const { return m_status; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QPushButton* ManualButton() const { return m_manual; }

    // The test ended: the wizard step that follows, and whether no test server was configured.
    std::function<void(int step, bool noServers)> onEnded;

  private:
    void ShowStatus();

    std::unique_ptr<CConnectionTest> m_test;
    uint16_t m_tcpPort;
    uint16_t m_udpPort;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_manual;
};
