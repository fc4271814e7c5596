#pragma once
// The last page: what was installed where (the program folder and its files, the menu entry, the
// desktop launcher, the uninstall record and how to remove Tulgo again), whether the client was
// started, and "Finish".
#include <QString>

#include "installer/windows/ProgressDlg.h"
#include "installer/windows/SetupPage.h"

class QLabel;

namespace installer {

class CFinishDlg : public CSetupPage {
    Q_OBJECT

  public:
    explicit CFinishDlg(const InstallOutcome& outcome, QWidget* parent = nullptr);

    QLabel* Heading() const { return m_heading; }
    QLabel* Places() const { return m_places; }
    QLabel* Started() const { return m_started; }

    // The page's texts for an outcome.
    static QString HeadingText(const InstallOutcome& outcome);
    static QString PlacesText(const InstallOutcome& outcome);
    static QString StartedText(const InstallOutcome& outcome);

  private:
    QLabel* m_heading;
    QLabel* m_places;
    QLabel* m_started;
};

}  // namespace installer
