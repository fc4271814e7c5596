#pragma once
#include <QDialog>

#include "core/Setting.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The close prompt: whether closing the main window hides it in the tray or exits, remembered
// in "CloseAction" (0 hide, 1 exit, plus 100 when it is not to be asked again). It only asks
// and records; the main window acts on the stored value.
class CCloseActionDlg : public QDialog {
    Q_OBJECT
  public:
    // Any value: the readers map every one (below 100 asks, 101 exits without asking).
    static constexpr IntSetting kCloseAction{"CloseAction", 0};

    explicit CCloseActionDlg(QWidget* parent = nullptr);

    QRadioButton* HideButton() const { return m_hide; }
    QRadioButton* ExitButton() const { return m_exit; }
    QCheckBox* DontAskBox() const { return m_dontAsk; }
    QPushButton* OkButton() const { return m_ok; }

  private:
    void OnOk();

    QRadioButton* m_hide;
    QRadioButton* m_exit;
    QCheckBox* m_dontAsk;
    QPushButton* m_ok;
};
