#include "core/SinkConnection.h"

#include "core/PartWalk.h"
#include "core/SinkList.h"

int32_t CSinkConnection::Release() {
    int32_t n = --m_count;
    if (n == 0) delete this;
    return n;
}

CSinkConnection::~CSinkConnection() {
    // Only reached once the list gave its reference back, so nothing is linked any more.
    if (m_sink) m_sink->Release();
}

ItemResult CSinkConnection::QueryInterface(const InterfaceId& id, void** out) {
    if (id == IObject::kId || id == IConnection::kId) {
        *out = static_cast<IConnection*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ItemResult CSinkConnection::Disconnect() {
    AddRef();  // the releases below must not end this call's object
    m_stopped = true;
    IEventSink* sink = m_sink;
    m_sink = nullptr;
    bool listHeld = false;
    if (CSinkList* list = m_list) {
        m_list = nullptr;
        list->m_connections.Remove(this);
        listHeld = true;
    }
    if (sink) sink->Release();
    if (listHeld) Release();
    Release();
    return S_OK;
}

ItemResult CSinkConnection::GetSource(IObject** out) {
    IObject* source = m_list ? m_list->SourceIdentity() : nullptr;
    if (!source) {
        *out = nullptr;
        return E_FAIL;
    }
    source->AddRef();
    *out = source;
    return S_OK;
}
