#include "ui/windows/NumberEdit.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "core/Util.h"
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
      m_up(MakeArrow(this, Qt::UpArrow)),
      m_down(MakeArrow(this, Qt::DownArrow)) {
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    connect(m_up, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { StepBy(-1); });
    SetValue(m_min);
}

void CNumberEdit::SetRange(int32_t minimum, int32_t maximum) {
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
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
    Q_EMIT Committed(value);
    return value;
}

void CNumberEdit::StepBy(int32_t steps) {
    SetValue(Fit(int64_t{Value()} + steps));
    Commit();
}

void CNumberEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    Commit();
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            StepBy(1);
            return;
        case Qt::Key_Down:
            StepBy(-1);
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
