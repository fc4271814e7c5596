#pragma once
// A one-line text prompt: a title, a prompt above the edit, OK and Cancel. The caller sets the
// fields, runs it and on OK reads the value, cut to the maximum length in bytes.
#include <QDialog>
#include <cstddef>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class CTextPromptDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdEdit = 1010;
    static constexpr int kIdPrompt = 1021;

    explicit CTextPromptDlg(QWidget* parent = nullptr);

    size_t maxLength = 50;  // bytes
    std::string title;
    std::string prompt;
    std::string value;

    // Runs it modally with the fields as set; the value on OK.
    std::optional<std::string> Ask();

    QLineEdit* Edit() const { return m_edit; }
    QLabel* Prompt() const { return m_prompt; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    enum TextSlot : int {
        kTextOk = 3900,
        kTextCancel = 3901,
    };

    // The fields into the controls.
    void Load();

    QLineEdit* m_edit;
    QLabel* m_prompt;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
