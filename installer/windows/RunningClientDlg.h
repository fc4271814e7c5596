#pragma once
// Between the folder page and the progress page, when Tulgo runs from the chosen folder: asks to
// close it first, since a running Tulgo keeps its old program and a new start only hands over to
// it. "Close Tulgo" asks each such client to end and goes on once all have (the user may have
// closed them already); "Cancel" returns kBack, to the folder page.
#include <QElapsedTimer>
#include <QTimer>
#include <vector>

#include "installer/RunningClient.h"
#include "installer/windows/SetupPage.h"

class QLabel;
class QPushButton;

namespace installer {

class CRunningClientDlg : public CSetupPage {
    Q_OBJECT

  public:
    // How long the clients are given to save their files and end.
    static constexpr int kCloseWaitMs = 20000;

    explicit CRunningClientDlg(std::vector<RunningClient> clients, QWidget* parent = nullptr);

    QLabel* Question() const { return m_question; }

  private:
    void CloseClients();
    void CheckEnded();

    std::vector<RunningClient> m_clients;
    QLabel* m_question;
    QPushButton* m_close;
    QPushButton* m_cancel;
    QTimer m_poll;
    QElapsedTimer m_waiting;
};

}  // namespace installer
