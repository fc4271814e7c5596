#pragma once
#include <cstddef>

// An entry of a CWalkList; the list does not own it.
struct WalkListHook {
    WalkListHook* prev = nullptr;
    WalkListHook* next = nullptr;

    bool InList() const { return next != nullptr; }
};

// An intrusive doubly linked list over which callbacks run while the list changes under
// them: member lists of containers and subscriber lists of event sources.
//
// Every walk keeps its own Position registered in the list. Remove moves every position
// that stands on the removed entry to the entry after it, so a callback may remove itself,
// the next entry or any other, and every walk, nested ones included, goes on with the
// entry that follows in the list as it then is.
class CWalkList {
  public:
    class Position {
      public:
        // Registers a walk that starts at the first entry.
        explicit Position(CWalkList& list);
        ~Position();
        Position(const Position&) = delete;
        Position& operator=(const Position&) = delete;

        // The entry at the position, the position having moved past it; null at the end.
        WalkListHook* Take();

      private:
        friend class CWalkList;
        CWalkList& m_list;
        WalkListHook* m_at;
        Position* m_outer;
    };

    CWalkList();
    ~CWalkList();
    CWalkList(const CWalkList&) = delete;
    CWalkList& operator=(const CWalkList&) = delete;

    bool Empty() const { return m_head.next == &m_head; }
    WalkListHook* First() const { return Empty() ? nullptr : m_head.next; }
    WalkListHook* Last() const { return Empty() ? nullptr : m_head.prev; }
    // Neighbours in list order; null past either end.
    WalkListHook* Next(const WalkListHook* e) const {
        return e->next == &m_head ? nullptr : e->next;
    }
    WalkListHook* Prev(const WalkListHook* e) const {
        return e->prev == &m_head ? nullptr : e->prev;
    }

    void PushFront(WalkListHook* e) { Insert(e, m_head.next); }
    void PushBack(WalkListHook* e) { Insert(e, &m_head); }
    // Links e in before an entry of this list (null: at the end).
    void InsertBefore(WalkListHook* e, WalkListHook* before) {
        Insert(e, before ? before : &m_head);
    }
    // Takes e out, first moving every walk position that stands on it past it.
    void Remove(WalkListHook* e);
    // Relinks an entry of this list before another (null: at the end); positions stay.
    void MoveBefore(WalkListHook* e, WalkListHook* before);

    // Stable bottom-up merge sort with at most 25 bins. When a run of later entries is
    // merged into a run of earlier ones, a later entry x goes before an earlier entry y
    // exactly when laterFirst(x, y) is true. Lists of fewer than two entries are untouched.
    // laterFirst must not change the list.
    template <class LaterFirst>
    void Sort(LaterFirst laterFirst);

  private:
    void Insert(WalkListHook* e, WalkListHook* before);
    template <class LaterFirst>
    static WalkListHook* Merge(WalkListHook* earlier, WalkListHook* later, LaterFirst& laterFirst);
    void Relink(WalkListHook* chain);

    WalkListHook m_head;
    Position* m_positions = nullptr;
};

template <class LaterFirst>
WalkListHook* CWalkList::Merge(WalkListHook* earlier, WalkListHook* later, LaterFirst& laterFirst) {
    WalkListHook start;
    WalkListHook* tail = &start;
    while (earlier && later) {
        if (laterFirst(later, earlier)) {
            tail->next = later;
            later = later->next;
        } else {
            tail->next = earlier;
            earlier = earlier->next;
        }
        tail = tail->next;
    }
    tail->next = earlier ? earlier : later;
    return start.next;
}

template <class LaterFirst>
void CWalkList::Sort(LaterFirst laterFirst) {
    if (Empty() || m_head.next->next == &m_head) return;
    constexpr int kBins = 25;
    WalkListHook* bins[kBins] = {};
    int used = 0;
    WalkListHook* input = m_head.next;
    m_head.prev->next = nullptr;  // the entries form a null-terminated chain while sorting
    while (input) {
        WalkListHook* carry = input;
        input = input->next;
        carry->next = nullptr;
        int i = 0;
        for (; i < used && bins[i]; ++i) {
            carry = Merge(bins[i], carry, laterFirst);
            bins[i] = nullptr;
        }
        if (i == kBins) {
            bins[kBins - 1] = Merge(bins[kBins - 1], carry, laterFirst);
        } else {
            bins[i] = carry;
            if (i == used) ++used;
        }
    }
    WalkListHook* result = nullptr;
    for (int i = 0; i < used; ++i) {
        if (bins[i]) result = result ? Merge(bins[i], result, laterFirst) : bins[i];
    }
    Relink(result);
}
