#pragma once
// The "OpenNap" page: the default login and password given to OpenNap servers, the login
// time-out, how many servers may be connecting at once, whether raw addresses are taken from
// server-list files, and the button that gives every server the default login again.
#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QCheckBox;
class QLineEdit;

class COpenNapPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit COpenNapPage(QWidget* parent);

    static void Register();

  private:
    // The login and the password cleaned, stored, and shown again as stored.
    void StoreLogins();

    QLineEdit* m_login;
    QLineEdit* m_password;
    CNumberEdit* m_timeout;
    CNumberEdit* m_connecting;
    QCheckBox* m_noRawIps;
};
