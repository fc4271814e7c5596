#pragma once
#include <cstdint>
#include <string_view>

#include "core/HeapObject.h"
#include "core/ItemInterfaces.h"
#include "core/SinkConnection.h"
#include "core/WalkList.h"

class CEventSourcePart;
class CChildCollection;

// The kinds of subscription a source may offer, each with its own list.
enum class SinkKind : uint8_t {
    ItemProperties,  // IItemPropertySink: changes of the source object itself
    Subtree,         // IPropertySink: changes anywhere below the source
    Members,         // IMemberSink: members attached and detached
};

// The subscribers of one kind of an event source, in subscription order.
//
// Every fan-out holds the source, and the connection and sink it is calling, for the length
// of the call, and keeps its own position in the list: a sink may disconnect itself or any
// other subscriber, subscribe anew, or fan out again, and every fan-out still reaches each
// remaining subscriber once. Property fan-outs skip calls whose old and new values are
// equal, except for a connection in its initial pass.
class CSinkList {
  public:
    CSinkList(SinkKind kind, CEventSourcePart* source);
    // The source is going away: every connection is cut loose, its sink told
    // (OnSourceClosed) and given back, and the list's reference on it released.
    ~CSinkList();
    CSinkList(const CSinkList&) = delete;
    CSinkList& operator=(const CSinkList&) = delete;

    SinkKind Kind() const { return m_kind; }
    bool Empty() const { return m_connections.Empty(); }
    IObject* SourceIdentity() const;

    // A new connection when the sink answers this list's interface (the list holds its one
    // reference), else null.
    CSinkConnection* Connect(IObject* sink);

    // IItemPropertySink fan-outs. A list without subscribers (most) returns at once, inline.
    void FireValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
        if (Fans(SinkKind::ItemProperties)) SendValueChanged(id, oldValue, newValue);
    }
    void FireTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) {
        if (Fans(SinkKind::ItemProperties)) SendTextChanged(id, oldText, newText);
    }
    void FireValueAnnounce(std::string_view key, uint32_t oldValue, uint32_t newValue) {
        if (Fans(SinkKind::ItemProperties)) SendValueAnnounce(key, oldValue, newValue);
    }
    void FireTextAnnounce(std::string_view key, std::string_view oldText,
                          std::string_view newText) {
        if (Fans(SinkKind::ItemProperties)) SendTextAnnounce(key, oldText, newText);
    }

    // IPropertySink fan-outs, with the changed item in front.
    void FireItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue) {
        if (Fans(SinkKind::Subtree)) SendItemValueChanged(item, id, oldValue, newValue);
    }
    void FireItemTextChanged(IObject* item, uint32_t id, std::string_view oldText,
                             std::string_view newText) {
        if (Fans(SinkKind::Subtree)) SendItemTextChanged(item, id, oldText, newText);
    }
    void FireItemValueAnnounce(IObject* item, std::string_view key, uint32_t oldValue,
                               uint32_t newValue) {
        if (Fans(SinkKind::Subtree)) SendItemValueAnnounce(item, key, oldValue, newValue);
    }
    void FireItemTextAnnounce(IObject* item, std::string_view key, std::string_view oldText,
                              std::string_view newText) {
        if (Fans(SinkKind::Subtree)) SendItemTextAnnounce(item, key, oldText, newText);
    }

    // IMemberSink notices to every connection.
    void FireMemberAttached(IObject* member);
    void FireMemberDetached(IObject* member);

    // The initial pass of a new member connection: OnMemberAttached for every attached
    // member of the collection in member order, ending early when the connection stops.
    void ReplayAttachedMembers(CSinkConnection& connection, CChildCollection& members);

  private:
    friend class CSinkConnection;
    bool Fans(SinkKind kind) const { return m_kind == kind && !m_connections.Empty(); }
    void SendValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue);
    void SendTextChanged(uint32_t id, std::string_view oldText, std::string_view newText);
    void SendValueAnnounce(std::string_view key, uint32_t oldValue, uint32_t newValue);
    void SendTextAnnounce(std::string_view key, std::string_view oldText, std::string_view newText);
    void SendItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue);
    void SendItemTextChanged(IObject* item, uint32_t id, std::string_view oldText,
                             std::string_view newText);
    void SendItemValueAnnounce(IObject* item, std::string_view key, uint32_t oldValue,
                               uint32_t newValue);
    void SendItemTextAnnounce(IObject* item, std::string_view key, std::string_view oldText,
                              std::string_view newText);
    template <class Sink, class Call>
    void FanOut(bool changed, Call&& call);

    CWalkList m_connections;
    CEventSourcePart* m_source;
    SinkKind m_kind;
};

// The library's lists call the member list by this name.
using CListenerList = CSinkList;
