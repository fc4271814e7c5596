#pragma once

// An intrusive doubly-linked list of registered objects that may be walked while callbacks of
// the walk add, remove or destroy entries, themselves included. Every running walk (a walk may
// start inside a callback of another) keeps a cursor on the entry it visits next; removing an
// entry first moves each cursor standing on it to the following entry. Add and remove are O(1).
// User-interface thread only.
template <class T>
class WalkList {
public:
    class Link {
    public:
        explicit Link(T* owner) : m_owner(owner) {}
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        T* Owner() const { return m_owner; }
        bool Linked() const { return m_linked; }

    private:
        friend class WalkList;
        T* m_owner;
        Link* m_prev = nullptr;
        Link* m_next = nullptr;
        bool m_linked = false;
    };

    // One walk from the first entry to the end. Walks end in the reverse order they began.
    class Walk {
    public:
        explicit Walk(WalkList& list) : m_list(list), m_outer(list.m_walks), m_cursor(list.m_head) {
            list.m_walks = this;
        }
        ~Walk() { m_list.m_walks = m_outer; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // The entry at the cursor, with the cursor already moved past it; null at the end.
        Link* Take() {
            Link* link = m_cursor;
            if (link) m_cursor = link->m_next;
            return link;
        }

    private:
        friend class WalkList;
        WalkList& m_list;
        Walk* m_outer;
        Link* m_cursor;
    };

    WalkList() = default;
    WalkList(const WalkList&) = delete;
    WalkList& operator=(const WalkList&) = delete;

    bool Empty() const { return m_head == nullptr; }

    // New entries go in front, behind every running cursor: an entry added during a walk is
    // first visited by the next walk, so a callback that re-adds entries cannot prolong a walk.
    void PushFront(Link& link) {
        if (link.m_linked) return;
        link.m_prev = nullptr;
        link.m_next = m_head;
        if (m_head) m_head->m_prev = &link;
        m_head = &link;
        link.m_linked = true;
    }

    void Remove(Link& link) {
        if (!link.m_linked) return;
        for (Walk* walk = m_walks; walk; walk = walk->m_outer) {
            if (walk->m_cursor == &link) walk->m_cursor = link.m_next;
        }
        if (link.m_prev) link.m_prev->m_next = link.m_next;
        else m_head = link.m_next;
        if (link.m_next) link.m_next->m_prev = link.m_prev;
        link.m_prev = link.m_next = nullptr;
        link.m_linked = false;
    }

private:
    Link* m_head = nullptr;
    Walk* m_walks = nullptr;  // innermost running walk first
};
