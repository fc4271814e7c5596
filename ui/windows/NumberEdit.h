#pragma once
// The one number field of the program, for every up-down pair: a line edit that refuses every
// keystroke that cannot be part of a number in its range (letters, blanks, control bytes, a sign
// where no number below 0 is allowed, digits that would leave the range), and says so beside the
// field ("A number from 1 to 65535"). On a commit (focus loss, Enter, a step by the arrows, the
// keys or the wheel) the number is kept to the range and written back as the field's text and
// Committed is emitted, so what the field shows is what its owner stores; a number raised or cut
// to the range, or an emptied field (which keeps the number it showed), brings the same note
// beside it, which goes again at the next commit that needs no change, when the field is left
// after a refused key, or when the focus moves on from where the field left it. A
// step stores the value it moved to; a focus loss commits only what was typed since the program
// set the text or the last commit.
//
// Steps may stop short of the range (SetStepRange: the arrows of a field that takes more when
// typed) and may grow while an arrow or arrow key is held (SetAcceleration).
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "core/SpinAcceleration.h"

class QToolButton;

class CNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    CNumberEdit(int32_t minimum, int32_t maximum, QWidget* parent = nullptr);
    ~CNumberEdit() override;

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

    // The text as it stands read as a number and kept to the range (an empty text: the number
    // shown before it was emptied); the text itself is not touched.
    int32_t Value() const;
    // Shows the value, kept to the range (no Committed, no note).
    void SetValue(int32_t value);
    // Writes Value() back as the text, with the range note when that changed the number; no
    // Committed. For an owner that stores the field outside a commit. A commit that changes
    // nothing ends the note.
    int32_t WriteBack();
    // WriteBack, then Committed with the number.
    int32_t Commit();
    // Commits the value moved by that many steps of the first increment (1 without a table).
    void StepBy(int32_t steps);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }
    // The note beside the field that says its range; none until first needed. It lies on the
    // field's window, over what is beside the field, and takes no clicks.
    QLabel* RangeNote() const { return m_note.data(); }
    bool RangeNoteShown() const;
    // The note's text, as the field says its range.
    QString RangeText() const;

  Q_SIGNALS:
    void Committed(int32_t value);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int32_t Fit(int64_t value) const;
    // Moves by delta within the step range and commits.
    void Move(int64_t delta);
    // One step of a held arrow (direction +1 or -1), its increment by the time held.
    void StepHeld(int direction);
    void ShowRangeNote();
    void HideRangeNote();

    int32_t m_min;
    int32_t m_max;
    int32_t m_stepMin;
    int32_t m_stepMax;
    std::vector<SpinAcceleration> m_acceleration;
    uint64_t m_heldSince = 0;
    QString m_shown;  // the text last set by the program or a commit
    QToolButton* m_up;
    QToolButton* m_down;
    QPointer<QLabel> m_note;
};
