#pragma once
// The one number field of the program, for every up-down pair: a line edit that takes any typed
// text and reads it the way the C library's atoi does (the leading digits, 0 when none), kept to
// its range. On a commit (focus loss, Enter, a step by the arrows, the keys or the wheel) the
// number read is written back as the field's text and Committed is emitted, so what the field
// shows is what its owner stores. A step stores the value it moved to; a focus loss with no new
// text since the last commit commits nothing again.
//
// Steps may stop short of the range (SetStepRange: the arrows of a field that takes more when
// typed) and may grow while an arrow or arrow key is held (SetAcceleration).
#include <QLineEdit>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/SpinAcceleration.h"

class QToolButton;

class CNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    CNumberEdit(int32_t minimum, int32_t maximum, QWidget* parent = nullptr);

    // Also sets the step range to it.
    void SetRange(int32_t minimum, int32_t maximum);
    // Where the arrows, arrow keys and wheel stop (within the range); a step never moves a value
    // that lies beyond it against its direction.
    void SetStepRange(int32_t minimum, int32_t maximum);
    int32_t StepMinimum() const { return m_stepMin; }
    int32_t StepMaximum() const { return m_stepMax; }
    // The increments while an arrow is held (core/SpinAcceleration.h); none: steps of 1.
    void SetAcceleration(std::vector<SpinAcceleration> table);
    int32_t Minimum() const { return m_min; }
    int32_t Maximum() const { return m_max; }

    // The text as it stands, read and kept to the range; the text itself is not touched.
    int32_t Value() const;
    // Shows the value, kept to the range (no Committed).
    void SetValue(int32_t value);
    // Reads the text, writes the number back and emits Committed with it.
    int32_t Commit();
    // Commits the value moved by that many steps of the first increment (1 without a table).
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
    // Moves by delta within the step range and commits.
    void Move(int64_t delta);
    // One step of a held arrow (direction +1 or -1), its increment by the time held.
    void StepHeld(int direction);

    int32_t m_min;
    int32_t m_max;
    int32_t m_stepMin;
    int32_t m_stepMax;
    std::vector<SpinAcceleration> m_acceleration;
    uint64_t m_heldSince = 0;
    std::optional<QString> m_committed;  // the text the last commit wrote
    QToolButton* m_up;
    QToolButton* m_down;
};
