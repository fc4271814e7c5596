/*
 * Opens and closes a view's row model and keeps its watch list free of duplicates.
 */
#include "ui/ListRowModel.h"

#include <algorithm>

CListRowModel::~CListRowModel() {
    Shutdown();
}

void CListRowModel::Open(IObject* root) {
    if (m_attached) return;
    m_silent = false;
    Counted([&] { m_attached = true; });
    if (ItemPtr<IObject> identity = QueryPtr<IObject>(root)) TakeItem(identity.Get());
}

void CListRowModel::Shutdown() {
    // Set before Teardown, so that rows going away find the model already silent.
    m_silent = true;
    Teardown();
    m_attached = false;
}

void CListRowModel::WatchProperty(uint32_t id) {
    m_watch.erase(std::remove(m_watch.begin(), m_watch.end(), id), m_watch.end());
    m_watch.push_back(id);
}
