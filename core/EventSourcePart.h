#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ItemInterfaces.h"
#include "core/PartWalk.h"

class CSinkList;
class CSinkConnection;

// The part of an object that answers IEventSource. The class owns its CSinkLists (one per
// kind it offers) and names them, in the order Advise tries them, through SinkListAt.
class CEventSourcePart : public IEventSource {
  public:
    virtual IObject* Identity() = 0;
    virtual void HoldSelf() = 0;
    virtual void UnholdSelf() = 0;

    ItemResult QueryStep(const InterfaceId& id, void** out) {
        return AnswerInterfaces<IEventSource>(this, id, out);
    }

    // The first kind whose interface the sink answers gets the connection (with a reference
    // for the caller in *out); with flags bit 0 its initial pass runs before Advise returns.
    // A sink of no offered kind gets NoSinkKindResult and *out is not written.
    ItemResult Advise(IObject* sink, uint32_t flags, IConnection** out) override;

  protected:
    CEventSourcePart() = default;
    ~CEventSourcePart() = default;

    // The lists in the order Advise tries them; null past the last.
    virtual CSinkList* SinkListAt(size_t index) = 0;
    // Announce the present state to the one new connection (it is in its initial pass).
    virtual void RunInitialPass(CSinkList& list, CSinkConnection& connection) = 0;
    virtual ItemResult NoSinkKindResult() { return E_NOTIMPL; }
};
