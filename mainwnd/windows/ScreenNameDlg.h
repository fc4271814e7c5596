#pragma once
#include <QDialog>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QPushButton;

// Asks for a new screen name on the peer network.
class CScreenNameDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdText = 1018;
    static constexpr int kIdEdit = 1010;
    // What the edit takes, and what of the typed text is kept.
    static constexpr int kMaxTyped = 38;
    static constexpr size_t kMaxKept = 40;

    CScreenNameDlg(QWidget* parent, const std::string& current);

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    // The name taken on OK.
    const std::string& Name() const { return m_name; }

    // The typed text as a name: its first 40 characters, double quotes as apostrophes, blanks as
    // underscores, no control bytes. May be empty.
    static std::string CleanName(std::string_view typed);

    // Runs the dialog modally; the cleaned name on OK, none on Cancel.
    static std::optional<std::string> Ask(QWidget* parent, const std::string& current);

    // OK: takes the cleaned name.
    void accept() override;

  private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::string m_name;
};
