#include "ui/windows/NumberEdit.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "core/Util.h"
#include "platform/Clock.h"
#include "ui/windows/QtText.h"

namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The field keeps the focus, so a click on an arrow is no focus loss.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

}  // namespace

CNumberEdit::CNumberEdit(int32_t minimum, int32_t maximum, QWidget* parent)
    : QLineEdit(parent),
      m_min(std::min(minimum, maximum)),
      m_max(std::max(minimum, maximum)),
      m_stepMin(m_min),
      m_stepMax(m_max),
      m_up(MakeArrow(this, Qt::UpArrow)),
      m_down(MakeArrow(this, Qt::DownArrow)) {
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    // An auto-repeating arrow clicks again and again while held; the time counts from its press.
    for (QToolButton* arrow : {m_up, m_down})
        connect(arrow, &QToolButton::pressed, this, [this] { m_heldSince = platform::NowMs(); });
    connect(m_up, &QToolButton::clicked, this, [this] { StepHeld(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { StepHeld(-1); });
    SetValue(m_min);
}

void CNumberEdit::SetRange(int32_t minimum, int32_t maximum) {
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    m_stepMin = m_min;
    m_stepMax = m_max;
}

void CNumberEdit::SetStepRange(int32_t minimum, int32_t maximum) {
    m_stepMin = Fit(std::min(minimum, maximum));
    m_stepMax = Fit(std::max(minimum, maximum));
}

void CNumberEdit::SetAcceleration(std::vector<SpinAcceleration> table) {
    m_acceleration = std::move(table);
}

int32_t CNumberEdit::Fit(int64_t value) const {
    return static_cast<int32_t>(std::clamp<int64_t>(value, m_min, m_max));
}

int32_t CNumberEdit::Value() const {
    return Fit(ReadLeadingInt(ui::ToBytes(text())));
}

void CNumberEdit::SetValue(int32_t value) {
    setText(QString::number(Fit(value)));
}

int32_t CNumberEdit::Commit() {
    const int32_t value = Value();
    SetValue(value);
    m_committed = text();
    Q_EMIT Committed(value);
    return value;
}

void CNumberEdit::Move(int64_t delta) {
    const int64_t value = Value();
    int64_t target = value + delta;
    if (delta > 0) target = std::min(target, std::max<int64_t>(m_stepMax, value));
    if (delta < 0) target = std::max(target, std::min<int64_t>(m_stepMin, value));
    SetValue(Fit(target));
    Commit();
}

void CNumberEdit::StepBy(int32_t steps) {
    Move(int64_t{steps} * AcceleratedIncrement(m_acceleration, 0));
}

void CNumberEdit::StepHeld(int direction) {
    const uint64_t held = platform::NowMs() - m_heldSince;
    Move(int64_t{direction} * AcceleratedIncrement(m_acceleration, held));
}

void CNumberEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!m_committed || text() != *m_committed) Commit();
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            // A held key repeats; the time held counts from the first press.
            if (!event->isAutoRepeat()) m_heldSince = platform::NowMs();
            StepHeld(event->key() == Qt::Key_Up ? 1 : -1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Commit();
            // The key goes on to the window, which may act on it (a dialog's Next).
            QLineEdit::keyPressEvent(event);
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void CNumberEdit::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0 || !isEnabled()) {
        QLineEdit::wheelEvent(event);
        return;
    }
    StepBy(notches);
    event->accept();
}

void CNumberEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int w = std::max(10, height() * 3 / 4);
    const int half = height() / 2;
    m_up->setGeometry(width() - w, 0, w, half);
    m_down->setGeometry(width() - w, half, w, height() - half);
    setTextMargins(0, 0, w, 0);
}
