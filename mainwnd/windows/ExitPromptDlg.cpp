/*
 * Asks how to exit while transfers run and keeps the answer in m_choice for the caller to read
 * after an accepted run. A repeating timer on the program's loop pulls the dialog to the front
 * from construction until the destructor kills it. Cancel only rejects and leaves m_choice at its
 * initial value, so the dialog's result must be tested before the choice is used.
 */
#include "mainwnd/windows/ExitPromptDlg.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/WrappedRadio.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {}  // namespace

CExitPromptDlg::CExitPromptDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ui::LangQText(3300));
    mainwnd::SizeInDialogUnits(this, 236, 132);

    auto* question = new QLabel(ui::LangQText(3301), this);
    question->setWordWrap(true);
    PlaceInDialogUnits(question, 7, 7, 222, 16);

    m_exitAfter = mainwnd::WrappedRadio(this, ui::LangQText(3302), 7, 26, 222, 18);
    m_powerOffAfter = mainwnd::WrappedRadio(this, ui::LangQText(3303), 7, 47, 222, 18);
    m_exitNow = new QRadioButton(ui::LangQText(3304), this);
    PlaceInDialogUnits(m_exitNow, 7, 68, 222, 12);

    auto* hint = new QLabel(ui::LangQText(3305), this);
    hint->setWordWrap(true);
    PlaceInDialogUnits(hint, 7, 84, 222, 24);

    m_ok = new QPushButton(ui::LangQText(3306), this);
    m_ok->setDefault(true);
    PlaceInDialogUnits(m_ok, 124, 112, 50, 16);
    m_cancel = new QPushButton(ui::LangQText(3307), this);
    PlaceInDialogUnits(m_cancel, 179, 112, 50, 16);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The preselected button matches the initial value of m_choice.
    m_exitAfter->setChecked(true);
    // On the program's loop, so the prompt keeps coming back while Qt runs it modally.
    if (platform::EventLoop* loop = platform::MainLoop()) {
        // The callback holds this, so the timer must not outlive the dialog. Its id is kept for
        // the destructor.
        m_front = loop->SetTimer(kFrontTimerMs, [this] {
            showNormal();
            raise();
            activateWindow();
        });
    }
}

CExitPromptDlg::~CExitPromptDlg() {
    // The loop is looked up again, since it may be gone by now.
    if (platform::EventLoop* loop = platform::MainLoop()) loop->KillTimer(m_front);
}

void CExitPromptDlg::OnOk() {
    if (m_powerOffAfter->isChecked()) {
        m_choice = kPowerOffAfterTransfers;
    } else if (m_exitNow->isChecked()) {
        m_choice = kExitNow;
    } else {
        // Without either of the other buttons checked, the answer is the mildest one, to exit
        // after the transfers.
        m_choice = kExitAfterTransfers;
    }
    accept();
}
