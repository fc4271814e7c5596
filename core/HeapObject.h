#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/ItemInterfaces.h"

class CChildCollection;

// Completing a class of the item object model into an object. The class T lists its parts
// as bases and provides:
//   IObject* Identity();                                  its one fixed identity pointer
//   ItemResult QueryParts(const InterfaceId&, void**);    the parts' steps in class order
// Every interface of the object reaches the one count and the one QueryInterface below.
//
// Parts that must survive their own callbacks (a container walking its members, a source
// calling its sinks) declare HoldSelf and UnholdSelf; the completion implements them once
// for all parts. A hold keeps the object alive for the length of a walk.

// The object's root QueryInterface: IObject first, then the parts. Answers the interface
// found, without a reference yet, or null when the walk failed.
template <class T>
void* FindObjectInterface(T& object, const InterfaceId& id, ItemResult* result) {
    *result = S_OK;
    if (id == IObject::kId) return object.Identity();
    void* found = nullptr;
    ItemResult r = object.QueryParts(id, &found);
    if (r < 0 || found == nullptr) {
        *result = E_NOINTERFACE;
        return nullptr;
    }
    *result = r;
    return found;
}

// The members below override IObject's operations and the parts' HoldSelf, UnholdSelf and
// OwnCollection where T declares them.
//
// A heap object: starts at count 0 (its creator takes the first reference) and deletes
// itself when its count comes back to 0.
//
// A new object is often joined to a container and given its name and values before anyone
// takes a reference on it; meanwhile the holds of its own walks come and go without
// destroying it: the count destroys the object only once it handed out a reference, by
// AddRef or by a QueryInterface that answered. So "new, QueryInterface, use, Release" ends
// the object as "new, AddRef, use, Release" does.
// While it is being destroyed its count stays far from 0, so references taken and given
// back by its own teardown cannot destroy it twice.
template <class T>
class CHeapObject final : public T {
  public:
    template <class... Args>
    explicit CHeapObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    int32_t AddRef() {
        m_referenced = true;
        return ++m_count;
    }
    int32_t Release() {
        int32_t n = --m_count;
        if (n == 0 && m_referenced) Destroy();
        return n;
    }
    // A failed query answers E_NOINTERFACE with *out null; a successful one adds the
    // reference *out carries.
    ItemResult QueryInterface(const InterfaceId& id, void** out) {
        ItemResult r;
        *out = FindObjectInterface<T>(*this, id, &r);
        if (*out) AddRef();
        return r;
    }
    void HoldSelf() { ++m_count; }
    void UnholdSelf() {
        if (--m_count == 0 && m_referenced) Destroy();
    }
    // The object's own member collection, for the parts' default reactions.
    CChildCollection* OwnCollection() {
        if constexpr (std::is_base_of_v<CChildCollection, T>) {
            return this;
        } else {
            return nullptr;
        }
    }

    int32_t RefCount() const { return m_count; }

  private:
    void Destroy() {
        m_count = kDestroying;
        delete this;
    }

    static constexpr int32_t kDestroying = 0x40000000;
    int32_t m_count = 0;
    bool m_referenced = false;
};

// An object that lives inside another object: it has a count of its own, which never
// destroys anything.
template <class T>
class CEmbeddedObject final : public T {
  public:
    template <class... Args>
    explicit CEmbeddedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    int32_t AddRef() { return ++m_count; }
    int32_t Release() { return --m_count; }
    ItemResult QueryInterface(const InterfaceId& id, void** out) {
        ItemResult r;
        *out = FindObjectInterface<T>(*this, id, &r);
        if (*out) ++m_count;
        return r;
    }
    void HoldSelf() { ++m_count; }
    void UnholdSelf() { --m_count; }

    int32_t RefCount() const { return m_count; }

  private:
    int32_t m_count = 1;
};

// Holds an object, through one of its parts, for the length of a scope.
template <class Part>
class CSelfHold {
  public:
    explicit CSelfHold(Part& part) : m_part(part) { m_part.HoldSelf(); }
    ~CSelfHold() { m_part.UnholdSelf(); }
    CSelfHold(const CSelfHold&) = delete;
    CSelfHold& operator=(const CSelfHold&) = delete;

  private:
    Part& m_part;
};
