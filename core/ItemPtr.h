#pragma once
#include <type_traits>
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
    // From a pointer to a derived interface (a sink interface to IEventSink).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ItemPtr(ItemPtr<U>&& o) noexcept : m_p(o.Detach()) {}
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

// Asks obj for interface I (the id is I::kId); an empty pointer, and no reference taken,
// when obj is null or does not answer it.
template <class I>
ItemPtr<I> QueryPtr(IObject* obj) {
    if (!obj) return nullptr;
    void* p = nullptr;
    if (obj->QueryInterface(I::kId, &p) < 0 || !p) return nullptr;
    return ItemPtr<I>::Adopt(static_cast<I*>(p));
}

// Hands the caller of an operation a reference of its own on p through out (null stays null).
template <class T, class U>
void HandOut(T* p, U** out) {
    if (p) p->AddRef();
    *out = p;
}

// Subscribes sink to source (IEventSource::Advise); the connection, or empty when the source
// refused. With flags bit 0 the initial pass has run when this returns.
inline ItemPtr<IConnection> AdviseSink(IEventSource* source, IObject* sink, uint32_t flags) {
    ItemPtr<IConnection> c;
    if (!source || source->Advise(sink, flags, c.Out()) < 0) return nullptr;
    return c;
}
