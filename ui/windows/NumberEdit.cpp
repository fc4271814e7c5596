#include "ui/windows/NumberEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "core/Util.h"
#include "platform/Clock.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTextNumberFrom = 1310;
constexpr int kTextNumberTo = 1311;
// Digits of the longest number a field holds (32 bits).
constexpr qsizetype kMaxDigits = 10;

// The number a text of ASCII digits (a '-' first allowed) writes, none for any other text.
std::optional<int64_t> PlainNumber(QStringView text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringView digits = negative ? text.mid(1) : text;
    if (digits.isEmpty() || digits.size() > kMaxDigits) return std::nullopt;
    int64_t value = 0;
    for (QChar c : digits) {
        if (c.unicode() < '0' || c.unicode() > '9') return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

// Whether the text is a number of the range (Acceptable), the beginning of one (Intermediate),
// or neither: nothing but digits, a '-' first where the range goes below 0, no leading zero.
QValidator::State CheckNumberText(QStringView text, int64_t min, int64_t max) {
    if (text.isEmpty()) return QValidator::Intermediate;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative && min >= 0) return QValidator::Invalid;
    if (negative && text.size() == 1) return QValidator::Intermediate;
    const std::optional<int64_t> value = PlainNumber(text);
    if (!value) return QValidator::Invalid;
    const QStringView digits = negative ? text.mid(1) : text;
    if (digits.size() > 1 && digits[0] == QLatin1Char('0')) return QValidator::Invalid;
    if (*value >= min && *value <= max) return QValidator::Acceptable;
    if (*value == 0) return QValidator::Invalid;
    // Digits typed after it make the number k places longer: magnitudes from m·10^k to
    // m·10^k + 10^k - 1.
    int64_t low = negative ? -*value : *value;
    int64_t high = low;
    for (qsizetype length = digits.size(); length < kMaxDigits; ++length) {
        low *= 10;
        high = high * 10 + 9;
        const bool meets = negative ? (-low >= min && -high <= max) : (low <= max && high >= min);
        if (meets) return QValidator::Intermediate;
    }
    return QValidator::Invalid;
}

class NumberValidator final : public QValidator {
  public:
    explicit NumberValidator(CNumberEdit& edit) : QValidator(&edit), m_edit(edit) {}
    State validate(QString& text, int&) const override {
        return CheckNumberText(text, m_edit.Minimum(), m_edit.Maximum());
    }

  private:
    CNumberEdit& m_edit;
};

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
    setValidator(new NumberValidator(*this));
    // A refused keystroke says what the field takes, until a commit that needs no change; a
    // note left after the field was left goes when the focus moves on again.
    connect(this, &QLineEdit::inputRejected, this, [this] { ShowRangeNote(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old != this) HideRangeNote();
    });
    // The program's own texts are what an emptied field keeps.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!isModified() && !text.isEmpty()) m_shown = text;
    });
    SetValue(m_min);
}

CNumberEdit::~CNumberEdit() {
    delete m_note.data();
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
    // No digits typed yet: the number shown before.
    const QString& typed = PlainNumber(text()) ? text() : m_shown;
    return Fit(ReadLeadingInt(ui::ToBytes(typed)));
}

void CNumberEdit::SetValue(int32_t value) {
    // Set also where the text stays as it is (a typed number committed unchanged).
    m_shown = QString::number(Fit(value));
    setText(m_shown);
}

int32_t CNumberEdit::WriteBack() {
    const std::optional<int64_t> typed = PlainNumber(text());
    const int32_t value = Value();
    SetValue(value);
    if (!typed || *typed != value) ShowRangeNote();
    return value;
}

int32_t CNumberEdit::Commit() {
    const std::optional<int64_t> typed = PlainNumber(text());
    const int32_t value = WriteBack();
    if (typed && *typed == value) HideRangeNote();
    Q_EMIT Committed(value);
    return value;
}

QString CNumberEdit::RangeText() const {
    return ui::LangQText(kTextNumberFrom) + QLatin1Char(' ') + QString::number(m_min) +
           QLatin1Char(' ') + ui::LangQText(kTextNumberTo) + QLatin1Char(' ') +
           QString::number(m_max);
}

bool CNumberEdit::RangeNoteShown() const {
    return m_note && m_note->isVisible();
}

void CNumberEdit::ShowRangeNote() {
    QWidget* top = window();
    if (top == this) return;
    if (!m_note) {
        // A balloon over what lies beside the field, as a tooltip is: it covers a label for a
        // moment rather than moving the page's controls.
        m_note = new QLabel(top);
        m_note->setObjectName(QStringLiteral("rangeNote"));
        m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_note->setFont(font());
        m_note->setStyleSheet(QStringLiteral(
            "QLabel { background-color: #ffffe1; color: #000000; border: 1px solid #767676;"
            " padding: 0px 3px; }"));
    }
    m_note->setText(RangeText());
    m_note->adjustSize();
    QSize size(m_note->width(), height());
    // Beside the field; below it, kept inside the window, where the window ends first.
    QPoint at = mapTo(top, QPoint(width() + 2, 0));
    if (at.x() + size.width() > top->width()) {
        at = mapTo(top, QPoint(0, height() + 1));
        at.setX(std::max(0, std::min(at.x(), top->width() - size.width() - 2)));
    }
    // A label it covers in part is covered to the end of its text, so no stray letters show.
    QRect note(at, size);
    if (QWidget* parent = parentWidget()) {
        for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            const QRect box(label->mapTo(top, QPoint(0, 0)), label->size());
            if (!label->isVisible() || !box.intersects(note)) continue;
            const int used = label->fontMetrics()
                                 .boundingRect(QRect(0, 0, box.width(), box.height()),
                                               Qt::TextWordWrap, label->text())
                                 .width();
            note.setRight(
                std::min(std::max(note.right(), box.left() + used + 2), top->width() - 1));
        }
    }
    m_note->setGeometry(note);
    m_note->show();
    m_note->raise();
}

void CNumberEdit::HideRangeNote() {
    if (m_note) m_note->hide();
}

void CNumberEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    HideRangeNote();
}

void CNumberEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) HideRangeNote();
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
    if (isModified()) Commit();
    // A note of a refused keystroke stays only while the field has the focus.
    else if (PlainNumber(text()) == Value())
        HideRangeNote();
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
