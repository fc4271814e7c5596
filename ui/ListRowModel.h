#pragma once
#include <cstdint>
#include <vector>

#include "ui/StdListRowContainer.h"

// The row model of one list view: it stands for the root data object, holds the top-level
// rows and answers which row stands at a list index. It lives inside its view as
// CEmbeddedObject<CListRowModel>; its identity is the host object the view hands to every row
// request, and it answers the view's own interfaces through IListHost::QueryViewPart.
class CListRowModel : public CStdListRowContainer {
  public:
    explicit CListRowModel(IListHost* host) : CStdListRowContainer(Kind::Model, host) {}
    ~CListRowModel() override;

    // Makes the model count, then takes the root: its present and later members get rows.
    void Open(IObject* root);
    // Lets go of every row and of the root; no notice reaches the view any more.
    void Shutdown();
    bool IsOpen() const { return m_attached; }

    // The view's watch list: an id already there moves to the end.
    void WatchProperty(uint32_t id);
    const std::vector<uint32_t>& WatchList() const { return m_watch; }

    uint32_t DisplayTextId() const { return m_displayTextId; }
    void SetDisplayTextId(uint32_t id) { m_displayTextId = id; }

  private:
    friend class CStdListRow;

    std::vector<uint32_t> m_watch;
    uint32_t m_displayTextId = 0;
    bool m_silent = false;  // closing: the view hears nothing more
};
