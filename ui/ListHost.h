#pragma once
#include <cstdint>

#include "core/ItemInterfaces.h"

class CListSortComparer;

// What the row model needs of the view that shows it. The view implements it; tests use a
// small stand-in.
class IListHost {
  public:
    // True when the item gets a row.
    virtual bool FilterItem(IObject* item) = 0;
    // The model's PROP_VISIBLE_ROWS changed.
    virtual void OnRowCountChanged(uint32_t newCount, uint32_t oldCount) = 0;
    // New rows go first in their container instead of last.
    virtual bool InsertAtFront() const = 0;
    // The root's text of the model's display-text id changed.
    virtual void OnDisplayTextChanged() = 0;
    // The view's own interfaces (IViewCompare, ICellEditor, IViewCommands,
    // IWindowHostProvider), answered for the model's identity: *out without a reference yet,
    // E_NOTIMPL for any other id.
    virtual ItemResult QueryViewPart(const InterfaceId& id, void** out) = 0;
    // The comparison behind the view's own IViewCompare while the view sorts, so that
    // containers can sort their member rows by the keys it keeps; null for any other
    // comparer.
    virtual CListSortComparer* SortingComparer(IViewCompare* comparer) = 0;

  protected:
    ~IListHost() = default;
};
