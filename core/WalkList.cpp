/*
 * Links entries into a ring closed by m_head, so inserting and unlinking need no special case at
 * either end. Live walks form a chain from m_positions through m_outer, which Remove goes through
 * before it unlinks an entry. Entries are neither allocated nor freed here.
 */
#include "core/WalkList.h"

CWalkList::Position::Position(CWalkList& list)
    : m_list(list), m_at(list.m_head.next), m_outer(list.m_positions) {
    list.m_positions = this;
}

CWalkList::Position::~Position() {
    // Searches the chain instead of popping its head, so walks may end in any order.
    Position** p = &m_list.m_positions;
    while (*p && *p != this) p = &(*p)->m_outer;
    if (*p) *p = m_outer;
}

WalkListHook* CWalkList::Position::Take() {
    if (m_at == &m_list.m_head) return nullptr;
    WalkListHook* e = m_at;
    m_at = e->next;
    return e;
}

CWalkList::CWalkList() {
    m_head.prev = &m_head;
    m_head.next = &m_head;
}

CWalkList::~CWalkList() {
    // Entries still here belong to their owner; only make sure none points back at us.
    while (!Empty()) Remove(m_head.next);
}

void CWalkList::Insert(WalkListHook* e, WalkListHook* before) {
    e->prev = before->prev;
    e->next = before;
    before->prev->next = e;
    before->prev = e;
}

void CWalkList::Remove(WalkListHook* e) {
    if (!e->InList()) return;
    for (Position* p = m_positions; p; p = p->m_outer) {
        // Must happen while e->next still names the successor; if that is m_head, the walk's next
        // Take returns null.
        if (p->m_at == e) p->m_at = e->next;
    }
    e->prev->next = e->next;
    e->next->prev = e->prev;
    // InList tests next, so clearing the links makes a second Remove of e do nothing.
    e->prev = nullptr;
    e->next = nullptr;
}

void CWalkList::MoveBefore(WalkListHook* e, WalkListHook* before) {
    if (!before) before = &m_head;
    // Already in place; going on with e == before would link e to itself.
    if (e == before || e->next == before) return;
    e->prev->next = e->next;
    e->next->prev = e->prev;
    Insert(e, before);
}

// Sorting keeps only the next links valid, so this rebuilds each prev and closes the ring again.
void CWalkList::Relink(WalkListHook* chain) {
    WalkListHook* prev = &m_head;
    for (WalkListHook* e = chain; e; e = e->next) {
        e->prev = prev;
        prev->next = e;
        prev = e;
    }
    prev->next = &m_head;
    m_head.prev = prev;
}
