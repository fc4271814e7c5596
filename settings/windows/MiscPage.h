#pragma once
// The "Misc" page: what closing the main window does, whether the program starts hidden at
// logon (the desktop's autostart entry), and the priority of the user-interface thread.
#include "settings/windows/SettingsPage.h"

class QComboBox;
class QLabel;
class QPushButton;

class CMiscPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CMiscPage(QWidget* parent);

    static void Register();

  private:
    QPushButton* m_startAtLogon;
    QComboBox* m_priority;
    QLabel* m_refused;
};
