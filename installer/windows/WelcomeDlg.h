#pragma once
// Page 1: what the program does; "Next >" goes on, "Cancel" ends the installation.
#include "installer/windows/SetupPage.h"

namespace installer {

class CWelcomeDlg : public CSetupPage {
    Q_OBJECT

  public:
    explicit CWelcomeDlg(QWidget* parent = nullptr);
};

}  // namespace installer
