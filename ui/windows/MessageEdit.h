#pragma once
#include <QPlainTextEdit>
#include <cstddef>
#include <string>
#include <string_view>

// The multi-line edit in which a message is typed: Enter makes a new line, Ctrl+Enter asks the
// owner to send. The text never grows beyond its limit in UTF-8 bytes (lines counted with CR LF,
// as they are sent); what is pasted beyond it is cut on a character boundary.
class CMessageEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CMessageEdit(size_t maxBytes, QWidget* parent = nullptr);

    // The text as bytes, lines ending CR LF.
    std::string Text() const;
    void SetText(std::string_view bytes);
    size_t MaxBytes() const { return m_maxBytes; }

  signals:
    // Ctrl+Enter in a writable edit; posted, so the key press has ended when it arrives.
    void SendRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void KeepLimit();

    size_t m_maxBytes;
    bool m_cutting = false;
};
