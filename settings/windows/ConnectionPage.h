#pragma once
// The "Connection" page: the user's line type and the buttons to the four connection sub-pages.
#include "settings/windows/SettingsPage.h"

class CConnectionPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kTcpOutButton = 1017;
    static constexpr int kTcpInButton = 1031;
    static constexpr int kUdpButton = 1032;
    static constexpr int kDnsButton = 1034;

    explicit CConnectionPage(QWidget* parent);
    static void Register();
};
