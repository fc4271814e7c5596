#pragma once
// The main window's windows that transfer rows open for their user or file. The main window
// registers itself while it exists (services().transferUserActions); without it the commands do
// nothing.
#include <cstdint>
#include <string>

#include "core/ContentHash.h"
#include "core/Services.h"

class ITransferUserActions {
  public:
    virtual ~ITransferUserActions() = default;
    virtual void ShowWhoisWnd(const std::string& user, const std::string& network) = 0;
    virtual void ShowBrowseWnd(const std::string& user, const std::string& network) = 0;
    virtual void ShowSendMessageWnd(const std::string& user, const std::string& network) = 0;
    virtual void AddToHotlist(const std::string& user, const std::string& network) = 0;
    virtual void NewSearchWndForHash(const ContentHash& hash, const std::string& fileName,
                                     uint64_t size) = 0;
    virtual void NewSearchWndForName(const std::string& fileName) = 0;
};
