#include "core/SinkConnection.h"

#include "core/SinkList.h"

ItemResult CSinkConnection::Disconnect() {
    m_stopped = true;
    ItemPtr<IEventSink> sink = std::move(m_sink);
    // The releases below must not end this call's object: the list's reference, taken over,
    // or else one of the call's own is given back last.
    ItemPtr<CSinkConnection> self;
    if (CSinkList* list = m_list) {
        m_list = nullptr;
        list->m_connections.Remove(this);
        self = ItemPtr<CSinkConnection>::Adopt(this);
    } else {
        self = ItemPtr<CSinkConnection>::Share(this);
    }
    sink.Reset();
    return S_OK;
}

ItemResult CSinkConnection::GetSource(IObject** out) {
    IObject* source = m_list ? m_list->SourceIdentity() : nullptr;
    HandOut(source, out);
    return source ? S_OK : E_FAIL;
}
