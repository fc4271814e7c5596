#pragma once
// The one number field of the program, for every up-down pair: a line edit that takes any typed
// text and reads it the way the C library's atoi does (the leading digits, 0 when none), kept to
// its range. On a commit (focus loss, Enter, a step by the arrows, the keys or the wheel) the
// number read is written back as the field's text and Committed is emitted, so what the field
// shows is what its owner stores.
#include <QLineEdit>
#include <cstdint>

class QToolButton;

class CNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    CNumberEdit(int32_t minimum, int32_t maximum, QWidget* parent = nullptr);

    void SetRange(int32_t minimum, int32_t maximum);
    int32_t Minimum() const { return m_min; }
    int32_t Maximum() const { return m_max; }

    // The text as it stands, read and kept to the range; the text itself is not touched.
    int32_t Value() const;
    // Shows the value, kept to the range (no Committed).
    void SetValue(int32_t value);
    // Reads the text, writes the number back and emits Committed with it.
    int32_t Commit();
    // Commits the value moved by that many steps of 1.
    void StepBy(int32_t steps);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

  Q_SIGNALS:
    void Committed(int32_t value);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int32_t Fit(int64_t value) const;

    int32_t m_min;
    int32_t m_max;
    QToolButton* m_up;
    QToolButton* m_down;
};
