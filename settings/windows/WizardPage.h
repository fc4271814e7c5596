#pragma once
// One page of the setup wizard: a child of the wizard as large as the wizard, with Back, Next
// and Cancel along its bottom edge (the welcome page has no Back). Its controls are made by the
// wizard and found again by the ids they carry; what the page paints beyond them is a hook.
#include <QPointer>
#include <functional>

#include "settings/WizardSteps.h"
#include "settings/windows/ControlPage.h"

class CWizardPage : public CControlPage {
    Q_OBJECT
  public:
    static constexpr int kBackId = 1017;
    static constexpr int kNextId = 1031;
    static constexpr int kCancelId = 1032;
    static constexpr int kWidth = 292;
    static constexpr int kHeight = 174;

    // backId: the Back button's id (0: none).
    CWizardPage(QWidget* parent, WizardPage kind, int backId = kBackId);

    WizardPage Kind() const { return m_kind; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Takes the keyboard focus each time the page is shown.
    void SetFocusControl(QWidget* control) { m_focus = control; }
    QWidget* FocusControl() const { return m_focus; }

    // What the page paints over its face, before its controls.
    std::function<void(QPainter&)> paintHook;

  protected:
    void PaintFace(QPainter& painter) override {
        if (paintHook) paintHook(painter);
    }

  private:
    WizardPage m_kind;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<QWidget> m_focus;
};
