#pragma once
#include <cstdint>
#include <type_traits>

#include "core/ItemInterfaces.h"
#include "core/PartWalk.h"

// IObject's three operations for a small class of the item object model that answers a fixed
// list of interfaces (links, membership nodes, connections, sinks). The class derives from
// CItemObject<Self, Count, Interfaces...>:
//   - QueryInterface answers IObject as the first listed interface, then every listed one,
//     each with a reference; any other id gets E_NOINTERFACE and a null *out.
//   - Count decides what a reference is (the policies below).
// An interface that is the base of another listed one (IEventSink under a sink interface)
// is answered but not derived from twice.
//
// Objects assembled from parts (CHeapObject, CEmbeddedObject) complete themselves instead.

// Lives exactly as long as the storage it is part of; references change nothing.
template <class Self>
class CNotCounted {
  protected:
    int32_t CountUp() { return 1; }
    int32_t CountDown() { return 1; }
};

// Part of another object and counted with it: Self provides IObject* CountOwner().
template <class Self>
class CCountedByOwner {
  protected:
    int32_t CountUp() { return static_cast<Self*>(this)->CountOwner()->AddRef(); }
    int32_t CountDown() { return static_cast<Self*>(this)->CountOwner()->Release(); }
};

// A heap object with a count of its own: made with the creator's reference, deleted when the
// count comes back to 0 (Self befriends this class when its destructor is private).
template <class Self>
class CCountedSelf {
  protected:
    int32_t CountUp() { return ++m_count; }
    int32_t CountDown() {
        const int32_t n = --m_count;
        if (n == 0) delete static_cast<Self*>(this);
        return n;
    }

  private:
    int32_t m_count = 1;
};

namespace itemobject_detail {
template <class I, class... All>
inline constexpr bool kBelowAnother = ((!std::is_same_v<I, All> && std::is_base_of_v<I, All>) ||
                                       ...);
// Stands in for an interface that another listed interface already derives from.
template <class I>
struct Inherited {};
template <class I, class... All>
using BaseFor = std::conditional_t<kBelowAnother<I, All...>, Inherited<I>, I>;

template <class First, class...>
struct FirstOf {
    using type = First;
};
}  // namespace itemobject_detail

template <class Self, template <class> class Count, class... Interfaces>
class CItemObject : public Count<Self>,
                    public itemobject_detail::BaseFor<Interfaces, Interfaces...>... {
  public:
    int32_t AddRef() override { return this->CountUp(); }
    int32_t Release() override { return this->CountDown(); }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override {
        Self* self = static_cast<Self*>(this);
        if (id == IObject::kId) {
            using Identity = typename itemobject_detail::FirstOf<Interfaces...>::type;
            *out = static_cast<IObject*>(static_cast<Identity*>(self));
        } else if (AnswerInterfaces<Interfaces...>(self, id, out) < 0) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

  protected:
    CItemObject() = default;
    ~CItemObject() = default;
};
