#pragma once
// Plain message boxes that the network base shows the user. The window layer registers the real
// one at start-up; while none is registered a notice goes nowhere.
#include <cstdint>
#include <string>

#include "core/Services.h"

class IUserNotice {
  public:
    virtual ~IUserNotice() = default;
    virtual void ShowMessageBox(const std::string& text) = 0;
};

// Shows the text through services().userNotice, if any.
void ShowUserNotice(const std::string& text);

// A port that could not be opened, as the user is told it: the failure (language text
// failedSlot), "Port N: " and the system's reason (a Winsock error number), then what stays: the
// text keepsSlot and the port kept, or, with none kept (0), the text noneSlot.
void ShowPortRefused(int failedSlot, uint16_t port, int error, int keepsSlot, uint16_t kept,
                     int noneSlot);
