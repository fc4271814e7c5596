#pragma once
// The "Connection_TCPIn" and "Connection_UDP" pages: a port to use, or none. A change takes
// effect at once, as each page says: the incoming TCP port moves the listener, the UDP port the
// peer network's datagram socket; a port that cannot be opened is neither stored nor in force,
// and the user is told why.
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
        bool listener;      // the incoming TCP listener follows the port, else the datagram socket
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
    // The stored port, on or off; on opening, the proposed port while none is stored.
    void ShowStored(bool opening);
    // Moves the port to the user's choice and stores it; a port that cannot be opened is
    // neither stored nor in force, and the page shows the stored one again.
    void Apply();

    const Kind& m_kind;
    CNumberEdit* m_port;
    bool m_applying = false;
};
