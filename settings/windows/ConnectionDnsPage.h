#pragma once
// The "Connection_DNS" page: the lookup time-out, and host names resolved by the operating
// system or by a DNS server of the user's. An address that is none is refused with a text that
// says so; every change goes to the socket manager at once.
#include "settings/windows/SettingsPage.h"

class CNumberEdit;
class QLabel;
class QLineEdit;

class CConnectionDnsPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kPort = 1010;
    static constexpr int kTimeout = 1011;
    static constexpr int kAddress = 1012;
    static constexpr int kSystem = 1066;
    static constexpr int kExternal = 1067;
    static constexpr int kRefusal = 1130;

    explicit CConnectionDnsPage(QWidget* parent);
    static void Register();

  private:
    // Stores the server the radios, the address and the port choose, and hands it on.
    void StoreServer();
    // Enables the server's fields and says why a typed address is none; with `store`, stores
    // the choice too.
    void ShowServer(bool store);
    void Reload();

    CNumberEdit* m_timeout;
    QLineEdit* m_address;
    CNumberEdit* m_port;
    QLabel* m_refusal;
};
