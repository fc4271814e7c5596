#pragma once
// Plain message boxes that the network base shows the user. The window layer registers the real
// one at start-up; while none is registered a notice goes nowhere.
#include <string>

#include "core/Services.h"

class IUserNotice {
  public:
    virtual ~IUserNotice() = default;
    virtual void ShowMessageBox(const std::string& text) = 0;
};

// Shows the text through services().userNotice, if any.
void ShowUserNotice(const std::string& text);
