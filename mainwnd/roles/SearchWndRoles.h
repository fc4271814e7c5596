#pragma once
// The search and browse windows as the main window opens and feeds them.
#include <cstdint>
#include <memory>
#include <string>

#include "core/ContentHash.h"
#include "mainwnd/roles/WindowRole.h"
#include "net/BrowseEntry.h"
#include "net/DeliveryValues.h"
#include "net/SearchResult.h"

// "SearchWnd".
class ISearchWndRole : public virtual IWindowRole {
  public:
    // Creates the panel, copying a template's query, network and filters.
    virtual bool CreateFrom(ISearchWndRole* templateWnd) = 0;
    // Called right after the panel was created with an empty title: fill the query and search.
    virtual void SearchForFile(const std::string& fileName, const ContentHash& hash,
                               uint32_t fileSize) = 0;
    virtual void SearchForName(const std::string& fileName) = 0;
    // 0 when none.
    virtual uint32_t SearchId() const = 0;
    virtual void AddResult(std::unique_ptr<SearchResult> result) = 0;
    // The search waits for its network to take it, or is on its way.
    virtual void SetSearchStatus(const SearchStatus& status) = 0;
    // Repaints the result list (file states changed).
    virtual void RedrawResults() = 0;
};

// "BrowseWnd".
class IBrowseWndRole : public virtual IUserWndRole {
  public:
    // The window of that user; the browse starts with StartBrowse once the window is listed.
    virtual bool Create(const std::string& user, const std::string& network, uint16_t value) = 0;
    // Empties the list and browses the user (again).
    virtual void StartBrowse() = 0;
    // No entry: the browse is complete.
    virtual void AddEntry(std::unique_ptr<BrowseEntry> entry) = 0;
    virtual void RedrawList() = 0;
};
