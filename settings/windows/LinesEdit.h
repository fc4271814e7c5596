#pragma once
// A field of several lines that commits as a line edit does: when it loses the focus (but to its
// own context menu), Committed is emitted with its text. Enter makes a new line.
#include <QPlainTextEdit>

class CLinesEdit final : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CLinesEdit(QWidget* parent) : QPlainTextEdit(parent) {}

  Q_SIGNALS:
    void Committed(const QString& text);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};
