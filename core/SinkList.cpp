/*
 * Holds the subscriptions of one event source and passes its changes on to them. Connect admits an
 * object only if it offers the interface of the list's kind, which is what makes the casts in
 * FanOut valid. The value and text sends do not test the kind, so the source must call those that
 * match it. Handlers may disconnect or drop references during a call, so FanOut and the replay
 * hold what they use.
 */
#include "core/SinkList.h"

#include "core/ChildCollection.h"
#include "core/EventSourcePart.h"
#include "core/ItemPtr.h"

CSinkList::CSinkList(SinkKind kind, CEventSourcePart* source) : m_source(source), m_kind(kind) {}

CSinkList::~CSinkList() {
    // Starts again from the first entry each time, because OnSourceClosed may disconnect others.
    // Clearing m_list before the call keeps a Disconnect from inside it from giving back the
    // list's reference a second time.
    while (WalkListHook* e = m_connections.First()) {
        auto* c = static_cast<CSinkConnection*>(e);
        m_connections.Remove(e);
        c->m_list = nullptr;
        if (ItemPtr<IEventSink> sink = std::move(c->m_sink)) sink->OnSourceClosed();
        c->Release();  // the list's reference
    }
}

IObject* CSinkList::SourceIdentity() const {
    return m_source->Identity();
}

// The returned pointer is borrowed from the list, so a caller that keeps it needs its own
// reference. Connecting the same sink twice makes two connections, and both are called.
CSinkConnection* CSinkList::Connect(IObject* sink) {
    ItemPtr<IEventSink> asSink;
    switch (m_kind) {
        case SinkKind::ItemProperties:
            asSink = QueryPtr<IItemPropertySink>(sink);
            break;
        case SinkKind::Subtree:
            asSink = QueryPtr<IPropertySink>(sink);
            break;
        case SinkKind::Members:
            asSink = QueryPtr<IMemberSink>(sink);
            break;
    }
    if (!asSink) return nullptr;
    auto* c = new CSinkConnection(this, std::move(asSink));
    m_connections.PushBack(c);
    return c;
}

template <class Sink, class Call>
void CSinkList::FanOut(bool changed, Call&& call) {
    if (m_connections.Empty()) return;
    // A handler may drop the last other reference to the source. The position below is declared
    // later and so destroyed first, while the source is still held.
    CSelfHold<CEventSourcePart> holdSource(*m_source);
    CWalkList::Position position(m_connections);
    while (WalkListHook* e = position.Take()) {
        auto* c = static_cast<CSinkConnection*>(e);
        if (!c->m_sink) continue;
        // A change from 5 to 6 reaches each connection that has a sink; an announcement of 5 and 5
        // reaches just one that is in its initial pass and not stopped.
        if (!changed && !(c->m_initialPass && !c->m_stopped)) continue;
        // Disconnect inside the handler gives up both the list's reference and m_sink; these two
        // keep the objects alive until the call returns.
        ItemPtr<CSinkConnection> holdConnection = ItemPtr<CSinkConnection>::Share(c);
        ItemPtr<IEventSink> holdSink = c->m_sink;
        call(static_cast<Sink*>(holdSink.Get()));
    }
}

void CSinkList::SendValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    FanOut<IItemPropertySink>(oldValue != newValue, [&](IItemPropertySink* s) {
        s->OnValueChanged(id, oldValue, newValue);
    });
}

// Texts are compared by content and passed on uncopied, so the caller's characters must stay valid
// until the last handler returns.
void CSinkList::SendTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) {
    FanOut<IItemPropertySink>(
        oldText != newText, [&](IItemPropertySink* s) { s->OnTextChanged(id, oldText, newText); });
}

void CSinkList::SendValueAnnounce(std::string_view key, uint32_t oldValue, uint32_t newValue) {
    FanOut<IItemPropertySink>(oldValue != newValue, [&](IItemPropertySink* s) {
        s->OnKeyedValueChanged(key, oldValue, newValue);
    });
}

void CSinkList::SendTextAnnounce(std::string_view key, std::string_view oldText,
                                 std::string_view newText) {
    FanOut<IItemPropertySink>(oldText != newText, [&](IItemPropertySink* s) {
        s->OnKeyedTextChanged(key, oldText, newText);
    });
}

// The item is not held here; the caller must keep it alive for the whole walk.
void CSinkList::SendItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue,
                                     uint32_t newValue) {
    FanOut<IPropertySink>(oldValue != newValue, [&](IPropertySink* s) {
        s->OnItemValueChanged(item, id, oldValue, newValue);
    });
}

void CSinkList::SendItemTextChanged(IObject* item, uint32_t id, std::string_view oldText,
                                    std::string_view newText) {
    FanOut<IPropertySink>(oldText != newText, [&](IPropertySink* s) {
        s->OnItemTextChanged(item, id, oldText, newText);
    });
}

void CSinkList::SendItemValueAnnounce(IObject* item, std::string_view key, uint32_t oldValue,
                                      uint32_t newValue) {
    FanOut<IPropertySink>(oldValue != newValue, [&](IPropertySink* s) {
        s->OnItemKeyedValueChanged(item, key, oldValue, newValue);
    });
}

void CSinkList::SendItemTextAnnounce(IObject* item, std::string_view key, std::string_view oldText,
                                     std::string_view newText) {
    FanOut<IPropertySink>(oldText != newText, [&](IPropertySink* s) {
        s->OnItemKeyedTextChanged(item, key, oldText, newText);
    });
}

void CSinkList::FireMemberAttached(IObject* member) {
    if (m_kind != SinkKind::Members) return;
    // Attaching has no old and new value to compare, so true lets it reach connections outside
    // their initial pass.
    FanOut<IMemberSink>(true, [&](IMemberSink* s) { s->OnMemberAttached(member); });
}

void CSinkList::FireMemberDetached(IObject* member) {
    if (m_kind != SinkKind::Members) return;
    FanOut<IMemberSink>(true, [&](IMemberSink* s) { s->OnMemberDetached(member); });
}

// Tells a single connection about the members already attached, bypassing FanOut so that the
// others hear nothing twice.
void CSinkList::ReplayAttachedMembers(CSinkConnection& connection, CChildCollection& members) {
    if (m_kind != SinkKind::Members) return;
    ItemPtr<CSinkConnection> holdConnection = ItemPtr<CSinkConnection>::Share(&connection);
    members.ForEachMember([&](CChildLink& link) {
        // Tested again for each member, since the previous handler may have disconnected.
        if (connection.m_stopped) return false;
        if (!link.IsAttached()) return true;
        ItemPtr<IObject> member = ItemPtr<IObject>::Share(link.GetObject());
        // The sink needs its own test: a closing source takes it away without setting m_stopped.
        if (!member || !connection.m_sink) return true;
        ItemPtr<IEventSink> sink = connection.m_sink;
        static_cast<IMemberSink*>(sink.Get())->OnMemberAttached(member.Get());
        return true;
    });
}
