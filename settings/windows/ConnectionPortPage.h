#pragma once
// The "Connection_TCPIn" and "Connection_UDP" pages: a port to use, or none. The incoming TCP
// port moves the listener at once; the datagram socket takes its port at the next start, as
// that page says.
#include <cstdint>

#include "core/Setting.h"
#include "settings/windows/SettingsPage.h"

class CNumberEdit;

class CConnectionPortPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kPort = 1010;
    static constexpr int kOn = 1066;
    static constexpr int kOff = 1067;

    // What differs between the two pages.
    struct Kind {
        const IntSetting& key;
        uint16_t proposed;  // shown while no port is stored
        bool listener;      // the incoming TCP listener follows the port at once
        int topText;
        int onText;
        int afterText;  // beside the port field; 0 for none
        int paintedText;
        int offText;
        int offNoteText;
    };
    static const Kind kTcp;
    static const Kind kUdp;

    CConnectionPortPage(QWidget* parent, const Kind& kind);
    static void Register();

  private:
    // Stores the user's choice of port; the TCP page moves the listener too.
    void Apply();

    const Kind& m_kind;
    CNumberEdit* m_port;
};
