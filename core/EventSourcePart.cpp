/*
 * Connects a sink to the first list that accepts it, so a sink answering several kinds still gets
 * one connection, handed out before its initial pass.
 */
#include "core/EventSourcePart.h"

#include "core/ItemPtr.h"
#include "core/SinkList.h"

ItemResult CEventSourcePart::Advise(IObject* sink, uint32_t flags, IConnection** out) {
    for (size_t i = 0; CSinkList* list = SinkListAt(i); ++i) {
        CSinkConnection* c = list->Connect(sink);
        if (!c) continue;
        HandOut(c, out);
        if (flags & 1) {
            CSinkConnection::InitialPass pass(*c);
            RunInitialPass(*list, *c);
        }
        return S_OK;
    }
    return NoSinkKindResult();
}
