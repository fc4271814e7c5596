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
    // The two buttons that answer the agreement. Its text names them through "{accept}" and
    // "{decline}" (the client shows the same text under buttons of its own).
    static constexpr const char* kAcceptText = "YES, I accept this agreement";
    static constexpr const char* kDeclineText = "No, I do not accept";

    // The agreement as shown under these buttons and as the program folder keeps it.
    static QString Naming(QString agreement);

    // agreement: the text as the setup program carries it.
    explicit CLicenseDlg(const QString& agreement, QWidget* parent = nullptr);

    QPlainTextEdit* Agreement() const { return m_agreement; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPlainTextEdit* m_agreement;
};

}  // namespace installer
