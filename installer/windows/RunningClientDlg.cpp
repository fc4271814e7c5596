/*
 * Asks the clients found in the chosen folder to end and polls until they have. CloseClients sends
 * the request, locks the buttons and starts the timer; CheckEnded then drops each client that has
 * ended from m_clients and accepts the page once none is left. When the wait runs out the buttons
 * come back, and another click repeats the round with those still running.
 */
#include "installer/windows/RunningClientDlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace installer {
namespace {

constexpr int kPollMs = 100;

QString Running(const std::vector<RunningClient>& clients) {
    QString text;
    for (const RunningClient& client : clients)
        text += QString::fromUtf8(Describe(client)) + QStringLiteral(".\n");
    return text;
}

}  // namespace

CRunningClientDlg::CRunningClientDlg(std::vector<RunningClient> clients, QWidget* parent)
    : CSetupPage(parent), m_clients(std::move(clients)) {
    auto* column = new QVBoxLayout(this);
    QLabel* heading = AddText(column, QStringLiteral("Tulgo is running"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    m_question = AddText(
        column, Running(m_clients) +
                    QStringLiteral(
                        "\nClose it before Tulgo is installed there: while it runs it keeps its "
                        "old program, and a new start would only hand over to it.\n\nClick 'Close "
                        "Tulgo' to close it now (it saves its files first), or close it yourself "
                        "and then click 'Close Tulgo'. Click 'Cancel' to choose the folder "
                        "again."));
    m_question->setObjectName(QStringLiteral("question"));
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_close = AddButton(row, QStringLiteral("Close Tulgo"), QStringLiteral("closeClient"));
    m_close->setDefault(true);
    m_cancel = AddButton(row, QStringLiteral("Cancel"), QStringLiteral("cancel"));
    column->addLayout(row);
    connect(m_close, &QPushButton::clicked, this, &CRunningClientDlg::CloseClients);
    // kBack and not reject: the wizard returns to the folder page on kBack but ends the run on a
    // rejection.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kBack); });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CRunningClientDlg::CheckEnded);
    FitTemplate();
}

void CRunningClientDlg::CloseClients() {
    for (const RunningClient& client : m_clients) AskToEnd(client);
    m_close->setEnabled(false);
    m_cancel->setEnabled(false);
    m_question->setText(Running(m_clients) +
                        QStringLiteral("\nWaiting for Tulgo to save its files and close..."));
    // Restarted with each click, so every attempt gets the full kCloseWaitMs.
    m_waiting.start();
    m_poll.start();
    // Checks at once, so clients the user has already closed do not cost a wait for the first
    // tick.
    CheckEnded();
}

void CRunningClientDlg::CheckEnded() {
    std::erase_if(m_clients, [](const RunningClient& client) { return HasEnded(client); });
    if (m_clients.empty()) {
        // The page outlives accept until the event loop deletes it; a timer left running could
        // accept it a second time.
        m_poll.stop();
        accept();
        return;
    }
    // At 19900 ms it still waits, at 20000 ms it gives up and names the clients left.
    if (m_waiting.elapsed() < kCloseWaitMs) return;
    m_poll.stop();
    m_question->setText(
        Running(m_clients) +
        QStringLiteral("\nIt did not close within %1 seconds. Close it yourself (or end its "
                       "process), then click 'Close Tulgo' again, or click 'Cancel'.")
            .arg(kCloseWaitMs / 1000));
    m_close->setEnabled(true);
    m_cancel->setEnabled(true);
}

}  // namespace installer
