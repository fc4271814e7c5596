#pragma once
// The "Connection_TCPOut" page: the connect time-out and the SOCKS proxy. Each control stores its
// own setting as the user changes it, handed to the socket manager for the connections opened
// from then on.
#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QCheckBox;
class QLineEdit;

class CConnectionTcpOutPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kTimeout = 1010;
    static constexpr int kAddress = 1011;
    static constexpr int kLogin = 1012;
    static constexpr int kPassword = 1013;
    static constexpr int kDirect = 1066;
    static constexpr int kSocks4 = 1067;
    static constexpr int kSocks5 = 1070;
    static constexpr int kPushNames = 1053;

    explicit CConnectionTcpOutPage(QWidget* parent);
    static void Register();

  private:
    // Stores the kind of proxy the radios and the check box choose.
    void StoreProxyType();
    // Enables the fields the chosen kind of proxy uses.
    void EnableFields();
    void Reload();

    CNumberEdit* m_timeout;
    QLineEdit* m_address;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QCheckBox* m_pushNames;
};
