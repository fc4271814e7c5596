/*
 * Interface for a message window created for one server name, which it reports back, and fed line
 * by line.
 */
#pragma once
#include <string>
#include <string_view>

#include "mainwnd/roles/WindowRole.h"

// "OpenNapServerMessages".
class IServerMessagesWndRole : public virtual IWindowRole {
  public:
    virtual bool Create(const std::string& serverName) = 0;
    virtual std::string ServerName() const = 0;
    virtual void AddServerLine(std::string_view text) = 0;
};
