#pragma once
#include <utility>

#include "core/ItemInterfaces.h"

// Holds one reference on an interface of the item object model and gives it back when it
// goes away.
template <class T>
class ItemPtr {
public:
    ItemPtr() = default;
    ItemPtr(std::nullptr_t) {}
    ~ItemPtr() { Reset(); }

    // Takes over a reference the caller already holds.
    static ItemPtr Adopt(T* p) {
        ItemPtr r;
        r.m_p = p;
        return r;
    }
    // Takes a reference of its own.
    static ItemPtr Share(T* p) {
        if (p) p->AddRef();
        return Adopt(p);
    }

    ItemPtr(const ItemPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    ItemPtr(ItemPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ItemPtr& operator=(ItemPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For operations that hand out a reference: ptr.Out() as the out argument.
    T** Out() {
        Reset();
        return &m_p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }

private:
    T* m_p = nullptr;
};

// Asks obj for interface I; an empty pointer when obj is null or does not answer it.
template <class I>
ItemPtr<I> QueryPtr(IObject* obj) {
    ItemPtr<I> r;
    if (obj && Query<I>(obj, r.Out()) < 0) r.Reset();
    return r;
}
