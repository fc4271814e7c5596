/*
 * Builds a button without text and a word-wrapping label beside it, both children of the same
 * parent. The label forwards mouse presses to the button and watches it through an event filter to
 * copy its enabled state.
 */
#include "mainwnd/windows/WrappedRadio.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>

#include "mainwnd/windows/DialogUnits.h"

namespace mainwnd {
namespace {

class WrappedLabel : public QLabel {
  public:
    WrappedLabel(const QString& text, QAbstractButton* button, QWidget* parent)
        : QLabel(text, parent), m_button(button) {
        setWordWrap(true);
        // The button sits at the top: a text of one line in a taller box starts beside it.
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setBuddy(button);
        button->installEventFilter(this);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (m_button->isEnabled()) m_button->click();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event arrives after the state has changed, so isEnabled already gives the new value.
        if (watched == m_button && event->type() == QEvent::EnabledChange)
            setEnabled(m_button->isEnabled());
        // False lets the button handle the event itself.
        return false;
    }

  private:
    QAbstractButton* m_button;
};

template <class Button>
Button* Wrapped(QWidget* parent, const QString& text, int x, int y, int width, int height) {
    auto* button = new Button(parent);
    PlaceInDialogUnits(button, x, y, 10, 10);
    auto* label = new WrappedLabel(text, button, parent);
    // The label starts 12 units in: a width of 100 leaves it 88.
    PlaceInDialogUnits(label, x + 12, y, width - 12, height);
    // The button has no text of its own for a screen reader to find.
    button->setAccessibleName(text);
    return button;
}

}  // namespace

QRadioButton* WrappedRadio(QWidget* parent, const QString& text, int x, int y, int width,
                           int height) {
    return Wrapped<QRadioButton>(parent, text, x, y, width, height);
}

QCheckBox* WrappedCheck(QWidget* parent, const QString& text, int x, int y, int width, int height) {
    return Wrapped<QCheckBox>(parent, text, x, y, width, height);
}

}  // namespace mainwnd
