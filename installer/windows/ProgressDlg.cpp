/*
 * Runs the install steps on a worker thread while the page shows one line for each. The first
 * showEvent starts the thread; after each step it queues an OnStepDone call to the page's own
 * thread, where labels, failure count and result are touched. The last of these calls joins the
 * thread, collects what the steps produced into m_result and enables "Next >".
 */
#include "installer/windows/ProgressDlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

namespace installer {

// m_steps is declared before m_order, so it is already set when its Steps are asked for.
CProgressDlg::CProgressDlg(std::unique_ptr<CInstallSteps> steps, QWidget* parent)
    : CSetupPage(parent), m_steps(std::move(steps)), m_order(m_steps->Steps()) {
    auto* column = new QVBoxLayout(this);
    for (size_t i = 0; i < m_order.size(); ++i) {
        m_lines.push_back(
            AddText(column, QString::fromLatin1(CInstallSteps::StepText(m_order[i]))));
        m_lines.back()->setObjectName(QStringLiteral("step%1").arg(i));
    }
    column->addStretch(1);
    m_outcome = AddText(column, QString());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_outcome->hide();
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_next = AddButton(row, QStringLiteral("Next >"), QStringLiteral("next"));
    m_next->setDefault(true);
    m_next->setEnabled(false);
    column->addLayout(row);
    connect(m_next, &QPushButton::clicked, this, &QDialog::accept);
    FitTemplate();
}

CProgressDlg::~CProgressDlg() {
    // The thread uses m_steps and m_order, so it must end before the members go.
    if (m_worker.joinable()) m_worker.join();
}

void CProgressDlg::reject() {
    // Escape and the window's close button both arrive here, so ignoring the call keeps the page
    // open.
    if (!m_running) CSetupPage::reject();
}

void CProgressDlg::showEvent(QShowEvent* event) {
    CSetupPage::showEvent(event);
    // A page can be shown more than once, but the steps must run once; assigning over a joinable
    // std::thread would also terminate the program.
    if (m_started) return;
    m_started = true;
    m_running = true;
    // The steps write files that may be large: off this thread, so the page keeps painting.
    // Each result comes back through the event loop; the destructor waits for the thread.
    m_worker = std::thread([this] {
        for (size_t i = 0; i < m_order.size(); ++i) {
            // A failed step does not stop the loop: the later ones still run. The result is copied
            // into the queued call, as this local is gone by then.
            const StepResult result = m_steps->Run(m_order[i]);
            QMetaObject::invokeMethod(
                this, [this, i, result] { OnStepDone(i, result); }, Qt::QueuedConnection);
        }
    });
}

void CProgressDlg::OnStepDone(size_t index, const StepResult& result) {
    const CInstallSteps::Step step = m_order[index];
    const QString name = QString::fromLatin1(CInstallSteps::StepText(step));
    if (result.ok) {
        m_lines[index]->setText(name + QStringLiteral("... DONE"));
    } else {
        ++m_failures;
        m_lines[index]->setText(name + QStringLiteral("... FAILED: ") +
                                QString::fromUtf8(result.reason));
    }
    if (step == CInstallSteps::kLaunch) m_result.launch = result;
    if (step == CInstallSteps::kRecord) m_result.recordWritten = result.ok;
    // Calls queued from one thread arrive in order, so the highest index is the last to come: of 5
    // steps, index 4 passes this line.
    if (index + 1 < m_order.size()) return;
    // The thread has handed over its last result: what the steps wrote can be read now.
    m_worker.join();
    m_running = false;
    m_result.targets = m_steps->Targets();
    m_result.record = m_steps->Record();
    m_result.written = m_steps->Written();
    m_result.client = m_steps->ClientPath();
    m_result.complete = m_failures == 0;
    if (m_failures > 0) {
        m_outcome->setText(QStringLiteral(
            "The installation is incomplete: the steps marked FAILED did not finish, and what "
            "they would have replaced is kept as it was. Click 'Next' for what was installed."));
        m_outcome->show();
    }
    m_next->setEnabled(true);
    m_next->setFocus();
    Q_EMIT StepsDone(m_failures == 0);
}

}  // namespace installer
