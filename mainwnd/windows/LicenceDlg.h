#pragma once
#include <QDialog>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QPushButton;

// The licence agreement, shown on the first run and from the help menu. Only "ACCEPT AGREEMENT"
// ends it with OK; declining, closing it, or a stored text that is missing or damaged end it
// otherwise, and the program then ends.
class CLicenceDlg : public QDialog {
    Q_OBJECT
  public:
    // The stored text is read back to at most this length.
    static constexpr size_t kMaxText = 64 * 1024;
    // The two buttons: the agreement's text names them through its "{accept}" and "{decline}".
    static constexpr const char* kAcceptText = "ACCEPT AGREEMENT";
    static constexpr const char* kDeclineText = "DECLINE AGREEMENT";

    explicit CLicenceDlg(QWidget* parent = nullptr);

    // Reads the agreement from its stored, scrambled form into the dialog, with the buttons'
    // names in its text; false when the stored text is missing or its check word is wrong.
    bool LoadAgreement(std::string_view stored);
    const std::string& AgreementText() const { return m_text; }

    QPlainTextEdit* TextEdit() const { return m_edit; }
    QPushButton* AcceptButton() const { return m_accept; }
    QPushButton* DeclineButton() const { return m_decline; }

  private:
    std::string m_text;
    QPlainTextEdit* m_edit;
    QPushButton* m_accept;
    QPushButton* m_decline;
};

// Shows the agreement of the program's resources modally; true when it was accepted.
bool RunLicenceAgreement(QWidget* parent);
