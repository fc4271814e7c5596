#pragma once
// Page 2: the licence agreement. Only its buttons leave it: "YES, I accept this agreement" goes
// on, "< Back" returns kBack, "No, I do not accept" (or closing) ends the installation.
#include "installer/windows/SetupPage.h"

class QKeyEvent;
class QPlainTextEdit;

namespace installer {

class CLicenseDlg : public CSetupPage {
    Q_OBJECT

  public:
    explicit CLicenseDlg(const QString& agreement, QWidget* parent = nullptr);

    QPlainTextEdit* Agreement() const { return m_agreement; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPlainTextEdit* m_agreement;
};

}  // namespace installer
