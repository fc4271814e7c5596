#include "installer/windows/ProgressDlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

namespace installer {
namespace {

const char* const kStepTexts[] = {
    "Creating program directory", "Copying program files",    "Creating menu entry",
    "Creating desktop launcher",  "Writing uninstall record", "Launching Tulgo",
};

}  // namespace

CProgressDlg::CProgressDlg(std::unique_ptr<CInstallSteps> steps, QWidget* parent)
    : CSetupPage(parent), m_steps(std::move(steps)) {
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < kLines; ++i) {
        m_lines[i] = AddText(column, QString::fromLatin1(kStepTexts[i]));
        m_lines[i]->setObjectName(QStringLiteral("step%1").arg(i));
    }
    column->addStretch(1);
    m_outcome = AddText(column, QString());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_outcome->hide();
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_close = AddButton(row, QStringLiteral("Close"), QStringLiteral("close"));
    m_close->setDefault(true);
    m_close->hide();
    column->addLayout(row);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    FitTemplate();
}

CProgressDlg::~CProgressDlg() {
    if (m_worker.joinable()) m_worker.join();
}

void CProgressDlg::reject() {
    if (!m_running) CSetupPage::reject();
}

void CProgressDlg::showEvent(QShowEvent* event) {
    CSetupPage::showEvent(event);
    if (m_started) return;
    m_started = true;
    m_running = true;
    // The steps write files that may be large: off this thread, so the page keeps painting.
    // Each result comes back through the event loop; the destructor waits for the thread.
    m_worker = std::thread([this] {
        for (int step = 0; step < CInstallSteps::kStepCount; ++step) {
            const StepResult result = m_steps->Run(step);
            QMetaObject::invokeMethod(
                this, [this, step, result] { OnStepDone(step, result); }, Qt::QueuedConnection);
        }
    });
}

void CProgressDlg::OnStepDone(int step, const StepResult& result) {
    const QString name = QString::fromLatin1(kStepTexts[step]);
    if (result.ok) {
        m_lines[step]->setText(name + QStringLiteral("... DONE"));
    } else {
        ++m_failures;
        m_lines[step]->setText(name + QStringLiteral("... FAILED: ") +
                               QString::fromUtf8(result.reason));
    }
    if (step + 1 < CInstallSteps::kStepCount) return;
    m_running = false;
    if (m_failures == 0) {
        Q_EMIT StepsDone(true);
        accept();
        return;
    }
    m_outcome->setText(QStringLiteral(
        "The installation is incomplete: the steps marked FAILED did not finish, and what they "
        "would have replaced is kept as it was. Click 'Close' to end."));
    m_outcome->show();
    m_close->show();
    m_close->setFocus();
    Q_EMIT StepsDone(false);
}

}  // namespace installer
