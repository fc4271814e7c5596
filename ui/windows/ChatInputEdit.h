#pragma once
#include <QLineEdit>
#include <QString>
#include <vector>

// The one-line edit in which chat lines and commands are typed. Enter tells the owner to send
// the line (the owner reads, sends and clears the text); the arrow keys recall earlier lines.
class CChatInputEdit : public QLineEdit {
    Q_OBJECT
  public:
    // The line being typed and the 19 sent before it.
    static constexpr size_t kHistory = 20;

    explicit CChatInputEdit(QWidget* parent = nullptr);

    // Entry 0 is the line being typed, then the lines sent, newest first.
    const std::vector<QString>& History() const { return m_history; }
    size_t Cursor() const { return m_cursor; }

  signals:
    // Enter was pressed, whether or not the line is empty.
    void Ok();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ShowEntry(size_t index);

    std::vector<QString> m_history;
    size_t m_cursor = 0;
};
