/*
 * Runs a new parentless dialog for each question; any ending but OK becomes Cancelled.
 */
#include "transfers/windows/ResumeDlgChooser.h"

#include "transfers/windows/ResumeDlg.h"

ResumeChoice CResumeDlgChooser::Choose(const ResumeQuestion& question) {
    CResumeDlg dialog(question);
    if (dialog.exec() != QDialog::Accepted) return {ResumeChoice::Kind::Cancelled, {}};
    return dialog.Choice();
}
