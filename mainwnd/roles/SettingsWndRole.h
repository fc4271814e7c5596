#pragma once
#include <optional>
#include <string>

#include "mainwnd/roles/WindowRole.h"

// The Settings window ("Settings"). A page key names a page; none means the page used last.
class ISettingsWndRole : public virtual IWindowRole {
  public:
    virtual bool Create(const std::optional<std::string>& page) = 0;
    virtual void SelectPage(const std::string& page) = 0;
    // Selects the page when one is given and activates the window.
    virtual void ShowPage(const std::optional<std::string>& page) = 0;
};
