/*
 * Shows a modeless box with up to three buttons and sends one answer to the message-box listeners.
 * Button clicks, Enter, Escape and lost activation go through Answer, while closing otherwise or
 * destruction broadcasts 0 directly. These paths share m_answered, so the first one wins and the
 * rest stay silent.
 */
#include "ui/windows/MessageBoxWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "ui/MessageBoxListener.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

using ui::DialogUnitsX;
using ui::DialogUnitsY;

CMessageBoxWnd::CMessageBoxWnd() : CFloatWnd("msg") {}

CMessageBoxWnd::~CMessageBoxWnd() {
    // Destroyed without an answer (program exit): the listeners still hear 0, once.
    if (!m_answered) {
        m_answered = true;
        CMessageBoxListener::Broadcast(m_boxId, 0);
    }
}

QPushButton* CMessageBoxWnd::Button(int number) const {
    if (number < 1 || number > 3) return nullptr;
    return m_buttons[static_cast<size_t>(number - 1)];
}

bool CMessageBoxWnd::Create(QWidget* owner, uint32_t boxId, uint32_t flags,
                            const std::string& title, const std::string& text, int width,
                            int defaultButton, int focusButton, int escapeAnswer,
                            const char* caption1, const char* caption2, const char* caption3) {
    m_flags = flags;
    m_boxId = boxId;
    m_escapeAnswer = escapeAnswer;
    m_enterAnswer = defaultButton;
    m_text = text;

    const QFont font = ui::ProgramNormalFont();
    const QFontMetrics metrics(font);
    // Leaves the 10-unit margins that TextRect keeps on both sides, so the height is measured at
    // about the width the text is painted in.
    const int wrapWidth = std::max(1, DialogUnitsX(width - 20));
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, ui::ToQString(text))
            .height();

    QStyle* style = QApplication::style();
    // The icon codes are values of one field, not separate bits: 0x300 contains both 0x100 and
    // 0x200, so the masked field is compared whole.
    switch (flags & kIconMask) {
        case kIconQuestion:
            m_icon = style->standardIcon(QStyle::SP_MessageBoxQuestion);
            break;
        case kIconWarning:
            m_icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
            break;
        case kIconError:
            m_icon = style->standardIcon(QStyle::SP_MessageBoxCritical);
            break;
        default:
            m_icon = style->standardIcon(QStyle::SP_MessageBoxInformation);
            break;
    }

    // Of the 40 extra units, 7 lie above the text and 28 are kept below it for the buttons, which
    // leaves about 5 spare for the text.
    const QSize client(DialogUnitsX(width), textHeight + DialogUnitsY(40));
    SetOwner(owner);
    if (!CreateFloat(client, title, m_icon)) return false;
    // CreateFloat may have used a stored placement; this moves the box to its owner in any case.
    CentreOn(owner);

    // The row ends at the first null caption, and a third caption counts only when the first two
    // are given.
    const char* captions[3] = {caption1, caption2, caption1 && caption2 ? caption3 : nullptr};
    int count = 0;
    while (count < 3 && captions[count]) ++count;
    const int top = client.height() - DialogUnitsY(24);
    const int bottom = client.height() - DialogUnitsY(10);
    // Buttons are 50 units wide and 54 apart. With three, the first starts 25 + 27 * 2 = 79 units
    // left of the centre and the last ends 79 right of it, all shifted 2 pixels left.
    const int firstLeft =
        client.width() / 2 - 2 - DialogUnitsX(25) - DialogUnitsX(27) * (count - 1);
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(ui::ToQString(captions[i]), this);
        const int left = firstLeft + DialogUnitsX(54) * i;
        button->setGeometry(left, top, DialogUnitsX(50), bottom - top);
        button->setFont(font);
        button->setDefault(i + 1 == defaultButton);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        // The focused button gets key presses first; the filter lets Enter give the default answer
        // whichever button has the focus.
        button->installEventFilter(this);
        const int number = i + 1;
        connect(button, &QPushButton::clicked, this, [this, number] { Answer(number); });
        button->show();
        if (number == focusButton) button->setFocus();
        m_buttons[static_cast<size_t>(i)] = button;
    }
    return true;
}

// The flag is set before the broadcast, so a listener that closes the box in turn, or the close
// below, causes no second answer.
void CMessageBoxWnd::Answer(int button) {
    if (m_answered) return;
    m_answered = true;
    CMessageBoxListener::Broadcast(m_boxId, button);
    close();
}

bool CMessageBoxWnd::HandleKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Answer(m_enterAnswer);
        return true;
    }
    // Handled before the base class sees the key, whose plain close would answer 0 instead of the
    // chosen escape answer.
    if (key == Qt::Key_Escape) {
        Answer(m_escapeAnswer);
        return true;
    }
    return false;
}

bool CMessageBoxWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return CFloatWnd::eventFilter(watched, event);
}

void CMessageBoxWnd::keyPressEvent(QKeyEvent* event) {
    if (HandleKey(event->key())) return;
    CFloatWnd::keyPressEvent(event);
}

// The base version is not called, so a moved box does not store its placement.
void CMessageBoxWnd::OnTick() {
    if (!(m_flags & kCloseOnDeactivate) || m_answered) return;
    // Activation arrives from the window system after the box is shown; only a box that had
    // the foreground can lose it.
    if (m_wasActive && !isActiveWindow()) Answer(0);
}

void CMessageBoxWnd::changeEvent(QEvent* event) {
    CFloatWnd::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) m_wasActive = true;
}

void CMessageBoxWnd::closeEvent(QCloseEvent* event) {
    if (!m_answered) {
        m_answered = true;
        CMessageBoxListener::Broadcast(m_boxId, 0);
    }
    CFloatWnd::closeEvent(event);
}

QRect CMessageBoxWnd::TextRect() const {
    const int left = DialogUnitsX(10);
    const int top = DialogUnitsY(7);
    // QRect's second corner is inclusive, hence the two subtractions of 1.
    return QRect(QPoint(left, top), QPoint(width() - left - 1, height() - DialogUnitsY(28) - 1));
}

void CMessageBoxWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor face = ui::SystemColor(ui::SysColor::BtnFace);
    painter.fillRect(rect(), face);
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    int align = Qt::TextWordWrap | Qt::AlignTop;
    switch (m_flags & kAlignMask) {
        case kAlignCentre:
            align |= Qt::AlignHCenter;
            break;
        case kAlignRight:
            align |= Qt::AlignRight;
            break;
        default:
            align |= Qt::AlignLeft;
            break;
    }
    painter.drawText(TextRect(), align, ui::ToQString(m_text));
}
