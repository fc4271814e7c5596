#pragma once
// One page of the setup wizard: a child of the wizard as large as the wizard, with Back, Next
// and Cancel along its bottom edge (the welcome page has no Back). Its controls are made by the
// wizard and found again by the ids they carry; what the page paints beyond them is a hook.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "settings/WizardSteps.h"

class CNumberEdit;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CWizardPage : public QWidget {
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

    // Controls placed in dialog units; each carries its id and an object name for lookups.
    QLabel* AddText(int id, int slot, int x, int y, int width, int height);
    // Radios of one group number exclude each other.
    QRadioButton* AddRadio(int id, int group, const QString& text, int x, int y, int width,
                           int height = 10);
    // A radio whose text wraps over several lines.
    QRadioButton* AddWrappedRadio(int id, int group, const QString& text, int x, int y, int width,
                                  int height);
    QLineEdit* AddEdit(int id, const char* name, int x, int y, int width, int height = 12);
    CNumberEdit* AddNumber(int id, const char* name, int x, int y, int width, int height = 12);
    QPushButton* AddButton(int id, int slot, const char* name, int x, int y, int width,
                           int height = 14);

    QWidget* Control(int id) const;
    QRadioButton* Radio(int id) const;
    // The id of the group's selected radio, 0 for none.
    int SelectedRadio(int group) const;
    void SelectRadio(int id);
    // No radio of the group selected.
    void ClearRadios(int group);

    // Takes the keyboard focus each time the page is shown.
    void SetFocusControl(QWidget* control) { m_focus = control; }
    QWidget* FocusControl() const { return m_focus; }

    // What the page paints over its face, before its controls.
    std::function<void(QPainter&)> paintHook;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Keep(int id, QWidget* control, const char* name);
    void Join(int group, QRadioButton* radio, int id);

    WizardPage m_kind;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    std::map<int, QWidget*> m_controls;
    std::map<int, QButtonGroup*> m_groups;
    QPointer<QWidget> m_focus;
};
