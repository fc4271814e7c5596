#pragma once
// What the application frame and the main window call on the OpenNap client, which implements
// this beside CNetwork and is services().openNap while it lives.
#include <string>

#include "core/Services.h"

class IOpenNapControl {
  public:
    virtual ~IOpenNapControl() = default;
    // Appended to the window title once a second; empty when no server counts.
    virtual std::string GetStatusBarText() = 0;
    // Reads a server-list file into the network groups and saves the configuration.
    virtual void ImportKtz(const std::string& path) = 0;
    // Every server is disconnected and takes the default login and password.
    virtual void ResetLoginsToDefault() = 0;
};
