#include "core/SinkConnection.h"

#include "core/SinkList.h"

ItemResult CSinkConnection::Disconnect() {
    ItemPtr<CSinkConnection> self = ItemPtr<CSinkConnection>::Share(this);  // outlives the call
    m_stopped = true;
    ItemPtr<IEventSink> sink = std::move(m_sink);
    bool listHeld = false;
    if (CSinkList* list = m_list) {
        m_list = nullptr;
        list->m_connections.Remove(this);
        listHeld = true;
    }
    sink.Reset();
    if (listHeld) Release();
    return S_OK;
}

ItemResult CSinkConnection::GetSource(IObject** out) {
    IObject* source = m_list ? m_list->SourceIdentity() : nullptr;
    HandOut(source, out);
    return source ? S_OK : E_FAIL;
}
