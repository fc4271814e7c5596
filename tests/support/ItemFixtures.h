/*
 * Builds a tree of items and folders that tests can watch from three sides: the text log, the
 * hooks and recording subscribers. A set on an item stores the value, then tells the item's own
 * subscribers, then goes up through its link to the containing folder, which tells its subtree
 * subscribers and passes the notice on through its own link. Subscriptions go the other way: a
 * sink is offered to an object's sink lists, and the list that takes it decides which initial pass
 * runs. A node has to be added to a container before it has a link to attach. Logs and hooks run
 * in the middle of these steps, so their order is part of what tests observe.
 */
#pragma once
// Small objects of the item object model for tests and benchmarks, built from the real parts.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppCore.h"
#include "core/AttachedPropertyPart.h"
#include "core/ChildCollection.h"
#include "core/ChildLink.h"
#include "core/EventSourcePart.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryComponent.h"
#include "core/MembershipPart.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "core/SinkList.h"
#include "core/UpwardRelayPart.h"

namespace itemtest {

using EventLog = std::vector<std::string>;

// A member item: PROP_ATTACHED from its link, every other id stored (values, texts, keyed
// forms). A set that changes a value tells the item's own subscribers, then its container
// (a PROP_NAME change so renames the link). A refresh announces PROP_ATTACHED and every
// stored value with equal old and new values. Membership events go to the log.
class ItemBase : public CMembershipPart, public IItemProperties, public CEventSourcePart {
  public:
    // The log is borrowed and written to as late as the destructor, so it must outlive the item.
    // An item with an empty label logs nothing even when a log is given.
    explicit ItemBase(std::string label = {}, EventLog* log = nullptr)
        : m_label(std::move(label)), m_log(log) {}
    ~ItemBase() { Log("destroyed"); }

    // Goes through IChild so that the same IObject pointer comes back on each call; sinks receive
    // items as such pointers and tests compare them.
    IObject* Identity() override { return static_cast<IChild*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); },
            [&] { return CEventSourcePart::QueryStep(id, out); });
    }

    // A key that was never set answers E_NOTIMPL and leaves *out alone, while one set to empty
    // text answers S_OK. The lookup uses find, so reading never creates an entry.
    ItemResult GetTextByKey(std::string_view key, std::string* out) override {
        auto it = m_keyedTexts.find(std::string(key));
        if (it == m_keyedTexts.end()) return E_NOTIMPL;
        *out = it->second;
        return S_OK;
    }
    ItemResult GetText(uint32_t id, std::string* out) override {
        auto it = m_texts.find(id);
        if (it == m_texts.end()) return E_NOTIMPL;
        *out = it->second;
        return S_OK;
    }
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override {
        auto it = m_keyedValues.find(std::string(key));
        if (it == m_keyedValues.end()) return E_NOTIMPL;
        *out = it->second;
        return S_OK;
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        // The link's part is listed before the map because PROP_ATTACHED reflects the state of the
        // link and is not a stored value.
        return WalkParts(
            WalkMapping::Plain, [&] { return CAttachedPropertyPart::GetValue(*this, id, out); },
            [&] {
                auto it = m_values.find(id);
                if (it == m_values.end()) return E_NOTIMPL;
                *out = it->second;
                return S_OK;
            });
    }
    ItemResult SetValue(uint32_t id, uint32_t value) override {
        // The notices below run subscriber and container code, which may let go of the item; the
        // hold spans the whole set so that members can still be used afterwards.
        CSelfHold<CMembershipPart> hold(*this);
        // The attached state is announced as 0 or 1: setting PROP_ATTACHED to 5 compares and
        // announces 1, although the link's part is handed the 5. For other ids 5 stays 5.
        uint32_t stored = (id == PROP_ATTACHED && value) ? 1 : value;
        // The first function stores and reports the previous value, the second announces the
        // change. An id never set counts as 0 before, so a first set to 0 is no change to
        // announce, yet it leaves an entry and GetValue then answers S_OK with 0.
        return RunSetRule<uint32_t>(
            stored,
            [&](uint32_t* previous) {
                return WalkParts(
                    WalkMapping::Plain,
                    [&] { return CAttachedPropertyPart::StoreValue(*this, id, value, previous); },
                    [&] {
                        // The refusal comes before the map is touched, so a refused set keeps the
                        // old value. It belongs to the map step only and does not guard what the
                        // link's part handles.
                        if (refuseId == id) return E_FAIL;
                        auto it = m_values.find(id);
                        *previous = it == m_values.end() ? 0 : it->second;
                        m_values[id] = value;
                        return S_OK;
                    });
            },
            [&](uint32_t previous) { NotifyValue(id, previous, stored); });
    }
    // The caller's view is read again for the notices, after the store, so it must stay valid for
    // the whole call and must not point into the text being replaced here.
    ItemResult SetText(uint32_t id, std::string_view text) override {
        CSelfHold<CMembershipPart> hold(*this);
        return RunSetRule<std::string>(
            text,
            [&](std::string* previous) {
                // Checked before m_texts[id], which would otherwise create an empty entry for an
                // id whose store was refused.
                if (refuseId == id) return E_FAIL;
                *previous = m_texts[id];
                m_texts[id] = std::string(text);
                return S_OK;
            },
            [&](const std::string& previous) { NotifyText(id, previous, text); });
    }
    ItemResult SetValueByKey(std::string_view key, uint32_t value) override {
        CSelfHold<CMembershipPart> hold(*this);
        return RunSetRule<uint32_t>(
            value,
            [&](uint32_t* previous) {
                // A new key starts at 0, which then serves as the previous value. The keyed sets
                // do not look at refuseId.
                uint32_t& slot = m_keyedValues[std::string(key)];
                *previous = slot;
                slot = value;
                return S_OK;
            },
            [&](uint32_t previous) {
                // Same order as for ids, own subscribers before the container, but through the
                // announce calls that carry a key in place of an id.
                m_propertySinks.FireValueAnnounce(key, previous, value);
                m_relay.RelayKeyedValue(*this, key, previous, value);
            });
    }
    ItemResult SetTextByKey(std::string_view key, std::string_view text) override {
        CSelfHold<CMembershipPart> hold(*this);
        return RunSetRule<std::string>(
            text,
            [&](std::string* previous) {
                // A new key starts as empty text, so its first set reports "" as the old text.
                std::string& slot = m_keyedTexts[std::string(key)];
                *previous = slot;
                slot = std::string(text);
                return S_OK;
            },
            [&](const std::string& previous) {
                m_propertySinks.FireTextAnnounce(key, previous, text);
                m_relay.RelayKeyedText(*this, key, previous, text);
            });
    }

    // Stores without telling anybody.
    void Put(uint32_t id, uint32_t value) { m_values[id] = value; }

    const std::string& Label() const { return m_label; }
    // Applies to SetValue and SetText, not to the keyed sets or Put. The default matches id 0, so
    // a set of id 0 that reaches the maps is refused unless another id is chosen.
    uint32_t refuseId = 0;  // a store of this id answers E_FAIL
    // Runs inside each membership event ("attached", "detached", "refresh", ...), after it
    // was logged.
    std::function<void(const std::string& what)> hook;

  protected:
    // With label "a", the event "attached" is logged as "a attached" while the hook gets just
    // "attached". The hook needs neither a log nor a label. It is skipped for "destroyed", which
    // is sent from the destructor, when the item can no longer be used as a whole object.
    void Log(const std::string& what) {
        if (m_log && !m_label.empty()) m_log->push_back(m_label + " " + what);
        if (hook && what != "destroyed") hook(what);
    }
    // Own subscribers hear first, then the container. Tests that compare one log across several
    // sinks depend on this order.
    void NotifyValue(uint32_t id, uint32_t oldValue, uint32_t newValue) {
        m_propertySinks.FireValueChanged(id, oldValue, newValue);
        m_relay.RelayValue(*this, id, oldValue, newValue);
    }
    void NotifyText(uint32_t id, std::string_view oldText, std::string_view newText) {
        m_propertySinks.FireTextChanged(id, oldText, newText);
        m_relay.RelayText(*this, id, oldText, newText);
    }

    ItemResult OnMembershipAttached() override {
        Log("attached");
        return S_OK;
    }
    // The log entry and the hook come before the base's detach work, so a hook sees the item as it
    // was before that work.
    ItemResult OnMembershipDetached() override {
        Log("detached");
        return CMembershipPart::OnMembershipDetached();
    }
    ItemResult OnMembershipRefresh() override {
        Log("refresh");
        return CMembershipPart::OnMembershipRefresh();
    }
    // Replays state rather than a change, which is why old and new are equal. Only PROP_ATTACHED
    // and the values stored by id are replayed; texts and keyed entries are not.
    void AnnounceAttachedState() override {
        // Starts at 0 because the result of GetValue is not checked.
        uint32_t attached = 0;
        CAttachedPropertyPart::GetValue(*this, PROP_ATTACHED, &attached);
        NotifyValue(PROP_ATTACHED, attached, attached);
        // Iterates over a copy because each notice may run code that sets values on this same
        // item. The pass therefore announces the values as they stood at its start, and ids added
        // meanwhile are not visited.
        std::map<uint32_t, uint32_t> values = m_values;
        for (auto& [id, v] : values) NotifyValue(id, v, v);
    }
    // The new value comes before the old one here, unlike in the Notify methods, and the log turns
    // them round: id 3 with new 7 and old 5 is logged as "parent value 3 5->7".
    ItemResult ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t oldValue) override {
        Log("parent value " + std::to_string(id) + " " + std::to_string(oldValue) + "->" +
            std::to_string(newValue));
        return S_OK;
    }
    // Here the old text comes first, the opposite of the value form above.
    ItemResult ParentTextChanged(uint32_t id, std::string_view oldText,
                                 std::string_view newText) override {
        Log("parent text " + std::to_string(id) + " " + std::string(oldText) + "->" +
            std::string(newText));
        return S_OK;
    }
    // Despite its name this carries numbers, with the new one first as in ParentValueChanged.
    ItemResult ParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                      uint32_t oldValue) override {
        Log("parent keyed " + std::string(key) + " " + std::to_string(oldValue) + "->" +
            std::to_string(newValue));
        return S_OK;
    }

    CSinkList* SinkListAt(size_t index) override { return index == 0 ? &m_propertySinks : nullptr; }
    // The new connection is ignored: the replay goes out through NotifyValue, so earlier
    // subscribers and the container hear the values again too.
    void RunInitialPass(CSinkList&, CSinkConnection&) override { AnnounceAttachedState(); }
    // FolderBase answers E_NOTIMPL instead, so a test must expect a different result from a plain
    // item than from a folder.
    ItemResult NoSinkKindResult() override { return E_FAIL; }

    CSinkList m_propertySinks{SinkKind::ItemProperties, this};
    CUpwardRelayPart m_relay;
    // A missing entry and a stored 0 differ: the first makes GetValue answer E_NOTIMPL.
    std::map<uint32_t, uint32_t> m_values;
    std::map<uint32_t, std::string> m_texts;
    std::map<std::string, uint32_t> m_keyedValues;
    std::map<std::string, std::string> m_keyedTexts;
    std::string m_label;
    EventLog* m_log;
};
using Item = CHeapObject<ItemBase>;

// A container item. Its members' notices reach its subtree subscribers and go on through
// its own link; member subscribers hear of members attached and detached.
// Advise tries member, property, then subtree subscriptions.
class FolderBase : public ItemBase, public CChildCollection {
  public:
    using ItemBase::ItemBase;

    // Takes the same route through IChild as ItemBase, so a folder has one identity whether it is
    // used as an item or as a collection.
    IObject* Identity() override { return static_cast<IChild*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        // The item's own interfaces are listed before those of the collection.
        return WalkParts(
            WalkMapping::Plain, [&] { return ItemBase::QueryParts(id, out); },
            [&] { return CChildCollection::QueryStep(id, out); });
    }

    std::function<void(IObject*)> onMemberAttach;
    std::function<void(IObject*)> onMemberDetach;

  protected:
    // The test's callback runs before the member subscribers are told, so whatever it logs or
    // changes comes ahead of their events.
    void OnMemberAttach(IObject* member) override {
        if (onMemberAttach) onMemberAttach(member);
        m_memberSinks.FireMemberAttached(member);
    }
    void OnMemberDetach(IObject* member) override {
        if (onMemberDetach) onMemberDetach(member);
        m_memberSinks.FireMemberDetached(member);
    }
    // One step of the way up. For an item in an inner folder inside an outer one, the item's own
    // subscribers hear first, then the inner folder's subtree subscribers, then the outer's. The
    // member argument is handed on as received, and the folder's own property subscribers are not
    // told.
    ItemResult OnMemberNotifyValue(IObject* member, uint32_t id, uint32_t oldValue,
                                   uint32_t newValue) override {
        m_subtreeSinks.FireItemValueChanged(member, id, oldValue, newValue);
        m_relay.PassOnValue(*this, member, id, oldValue, newValue);
        return S_OK;
    }
    ItemResult OnMemberNotifyText(IObject* member, uint32_t id, std::string_view oldText,
                                  std::string_view newText) override {
        m_subtreeSinks.FireItemTextChanged(member, id, oldText, newText);
        m_relay.PassOnText(*this, member, id, oldText, newText);
        return S_OK;
    }
    // Keyed notices take the same two steps, local subtree subscribers and then upwards, by calls
    // that carry the key.
    ItemResult OnMemberNotifyKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                        uint32_t newValue) override {
        m_subtreeSinks.FireItemValueAnnounce(member, key, oldValue, newValue);
        m_relay.PassOnKeyedValue(*this, member, key, oldValue, newValue);
        return S_OK;
    }
    ItemResult OnMemberNotifyKeyedText(IObject* member, std::string_view key,
                                       std::string_view oldText,
                                       std::string_view newText) override {
        m_subtreeSinks.FireItemTextAnnounce(member, key, oldText, newText);
        m_relay.PassOnKeyedText(*this, member, key, oldText, newText);
        return S_OK;
    }

    CSinkList* SinkListAt(size_t index) override {
        // The order of this array is the order in which a sink is offered to the lists. A sink
        // meant for the subtree list should therefore not answer the member or property interfaces
        // as well; a RecordingSink made with kSubtree fits.
        CSinkList* lists[] = {&m_memberSinks, &m_propertySinks, &m_subtreeSinks};
        return index < 3 ? lists[index] : nullptr;
    }
    void RunInitialPass(CSinkList& list, CSinkConnection& connection) override {
        // The lists are told apart by address. Only the member replay is given the connection and
        // so can be aimed at the new subscriber; the other two passes use the ordinary notice
        // paths, where earlier subscribers listen too.
        if (&list == &m_memberSinks) {
            m_memberSinks.ReplayAttachedMembers(connection, *this);
        } else if (&list == &m_subtreeSinks) {
            BroadcastRefresh();
        } else {
            AnnounceAttachedState();
        }
    }
    ItemResult NoSinkKindResult() override { return E_NOTIMPL; }

    CSinkList m_subtreeSinks{SinkKind::Subtree, this};
    CSinkList m_memberSinks{SinkKind::Members, this};
};
using Folder = CHeapObject<FolderBase>;

// A library root for the core: a folder that registers itself as "Library".
class FakeLibraryBase : public FolderBase, public ILibraryComponent {
  public:
    using FolderBase::FolderBase;
    IObject* GetIdentity() override { return Identity(); }
    bool RegisterWithCore(IContainer* core) override {
        // Adding comes first because it gives the library its link; a negative answer means it was
        // not added, and nothing further is done. The name is set while linked but before the
        // attach, so the core hears of the name first.
        if (core->AddChild(Node(), 0) < 0) return false;
        SetText(PROP_NAME, "Library");
        if (IChildLink* link = Link()) link->Attach();
        return true;
    }
};
using FakeLibrary = CHeapObject<FakeLibraryBase>;

// One call a RecordingSink received.
struct SinkEvent {
    // Not explicit, so that Record({"closed"}) and Record({"attached", member}) can build an event
    // from braces. The item pointer is stored without a reference: compare it, but do not follow
    // it once the item may be gone.
    SinkEvent(std::string k, IObject* i = nullptr, uint32_t propertyId = 0)
        : kind(std::move(k)), item(i), id(propertyId) {}
    std::string kind;  // "value", "text", "keyed value", "keyed text", "item value", ...,
                       // "attached", "detached", "closed"
    IObject* item = nullptr;
    uint32_t id = 0;
    std::string key;
    uint32_t oldValue = 0;
    uint32_t newValue = 0;
    std::string oldText;
    std::string newText;
};

// A subscriber that answers the sink kinds it is made for and records every call; `hook`
// runs inside each call, after it was recorded.
class RecordingSinkBase : public IItemPropertySink, public IPropertySink, public IMemberSink {
  public:
    // Bits to combine: kAll is 1 + 2 + 4 = 7, and kItemProperties | kMembers is 5. They decide
    // what QueryParts answers, and with it which sink lists can take the sink.
    enum Kinds : uint32_t { kItemProperties = 1, kSubtree = 2, kMembers = 4, kAll = 7 };
    explicit RecordingSinkBase(uint32_t kinds = kAll, std::string name = {},
                               EventLog* log = nullptr)
        : m_kinds(kinds), m_name(std::move(name)), m_log(log) {}
    ~RecordingSinkBase() {
        if (m_log && !m_name.empty()) m_log->push_back(m_name + " destroyed");
    }

    IObject* Identity() { return static_cast<IItemPropertySink*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        // A kind left out at construction falls through to E_NOTIMPL with *out untouched.
        // IEventSink is answered whatever the kinds are, by way of IItemPropertySink because more
        // than one base leads to it. No reference is added here.
        if ((m_kinds & kItemProperties) && id == IItemPropertySink::kId) {
            *out = static_cast<IItemPropertySink*>(this);
        } else if ((m_kinds & kSubtree) && id == IPropertySink::kId) {
            *out = static_cast<IPropertySink*>(this);
        } else if ((m_kinds & kMembers) && id == IMemberSink::kId) {
            *out = static_cast<IMemberSink*>(this);
        } else if (id == IEventSink::kId) {
            *out = static_cast<IEventSink*>(static_cast<IItemPropertySink*>(this));
        } else {
            return E_NOTIMPL;
        }
        return S_OK;
    }

    ItemResult OnSourceClosed() override { return Record({"closed"}); }
    // Not recorded, so a call to it never shows up in events or in the log.
    ItemResult GetSinkInfo(uint32_t* out) override {
        *out = 0;
        return E_NOTIMPL;
    }
    ItemResult OnKeyedTextChanged(std::string_view key, std::string_view o,
                                  std::string_view n) override {
        // The views are copied into the event's strings, so events stay readable after the call
        // has returned.
        SinkEvent e{"keyed text"};
        e.key = key;
        e.oldText = o;
        e.newText = n;
        return Record(e);
    }
    ItemResult OnKeyedValueChanged(std::string_view key, uint32_t o, uint32_t n) override {
        SinkEvent e{"keyed value"};
        e.key = key;
        e.oldValue = o;
        e.newValue = n;
        return Record(e);
    }
    ItemResult OnTextChanged(uint32_t id, std::string_view o, std::string_view n) override {
        SinkEvent e{"text"};
        e.id = id;
        e.oldText = o;
        e.newText = n;
        return Record(e);
    }
    ItemResult OnValueChanged(uint32_t id, uint32_t o, uint32_t n) override {
        SinkEvent e{"value"};
        e.id = id;
        e.oldValue = o;
        e.newValue = n;
        return Record(e);
    }
    ItemResult OnItemKeyedTextChanged(IObject* item, std::string_view key, std::string_view o,
                                      std::string_view n) override {
        // The "item " prefix keeps notices about a member apart from the sink's own property
        // notices of the same shape, so Count("value") does not include "item value".
        SinkEvent e{"item keyed text", item};
        e.key = key;
        e.oldText = o;
        e.newText = n;
        return Record(e);
    }
    ItemResult OnItemKeyedValueChanged(IObject* item, std::string_view key, uint32_t o,
                                       uint32_t n) override {
        SinkEvent e{"item keyed value", item};
        e.key = key;
        e.oldValue = o;
        e.newValue = n;
        return Record(e);
    }
    ItemResult OnItemTextChanged(IObject* item, uint32_t id, std::string_view o,
                                 std::string_view n) override {
        SinkEvent e{"item text", item, id};
        e.oldText = o;
        e.newText = n;
        return Record(e);
    }
    ItemResult OnItemValueChanged(IObject* item, uint32_t id, uint32_t o, uint32_t n) override {
        SinkEvent e{"item value", item, id};
        e.oldValue = o;
        e.newValue = n;
        return Record(e);
    }
    ItemResult OnMemberAttached(IObject* member) override { return Record({"attached", member}); }
    ItemResult OnMemberDetached(IObject* member) override { return Record({"detached", member}); }

    std::vector<SinkEvent> events;
    std::function<void(const SinkEvent&)> hook;

    // Calls of one kind (and id, when given).
    size_t Count(const std::string& kind, uint32_t id = 0) const {
        size_t n = 0;
        // An id of 0 stands for any id. Keyed events and the attached, detached and closed ones
        // keep id 0, so count those by kind alone.
        for (const SinkEvent& e : events) n += e.kind == kind && (id == 0 || e.id == id);
        return n;
    }

  private:
    ItemResult Record(const SinkEvent& e) {
        // Recorded and logged before the hook runs, so events that the hook causes come after this
        // one.
        events.push_back(e);
        if (m_log && !m_name.empty()) m_log->push_back(m_name + " " + e.kind);
        // The hook gets a reference into the vector. A hook that makes this sink record again must
        // first copy what it still needs, because the push may move the elements.
        if (hook) hook(events.back());
        return S_OK;
    }

    uint32_t m_kinds;
    std::string m_name;
    EventLog* m_log;
};
using RecordingSink = CHeapObject<RecordingSinkBase>;

// A member node of no object of ours: it keeps the link it is given, answers IParentEvents
// only once told to, and stands for `object` (null: an owner that is gone).
class ForeignNode : public IChildNode, public IParentEvents {
  public:
    // Not counted: the test owns the node and must keep it alive for as long as a container may
    // use it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override {
        // Answers no other interface, not even IChildNode, and clears *out when it refuses. The
        // flag is read on each query, so a test can switch it at any time.
        if (id == IParentEvents::kId && answersParentEvents) {
            *out = static_cast<IParentEvents*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ItemResult SetLink(IChildLink* l) override {
        link = l;
        return S_OK;
    }
    ItemResult OnAttached() override { return S_OK; }
    ItemResult OnDetached() override { return S_OK; }
    IObject* GetObject() override { return object; }
    ItemResult OnParentKeyedTextChanged(std::string_view, uint32_t, uint32_t) override {
        // The three parent notices share one counter, so it tells how many arrived but not which
        // kind.
        ++parentCalls;
        return S_OK;
    }
    ItemResult OnParentTextChanged(uint32_t, std::string_view, std::string_view) override {
        ++parentCalls;
        return S_OK;
    }
    ItemResult OnParentValueChanged(uint32_t, uint32_t, uint32_t) override {
        ++parentCalls;
        return S_OK;
    }

    IObject* object = nullptr;
    IChildLink* link = nullptr;
    bool answersParentEvents = false;
    int parentCalls = 0;
};

// Makes a heap object and takes the creator's reference.
template <class T, class... Args>
ItemPtr<T> Make(Args&&... args) {
    return ItemPtr<T>::Share(new T(std::forward<Args>(args)...));
}

// Subscribes sink to source's IEventSource.
inline ItemPtr<IConnection> Subscribe(IObject* source, IObject* sink, uint32_t flags = 0,
                                      ItemResult* result = nullptr) {
    ItemPtr<IConnection> c;
    ItemPtr<IEventSource> es = QueryPtr<IEventSource>(source);
    // A source without IEventSource gives E_NOINTERFACE and an empty connection. Pass result to
    // tell that from a refusal by Advise.
    ItemResult r = es ? es->Advise(sink, flags, c.Out()) : E_NOINTERFACE;
    if (result) *result = r;
    return c;
}

// Links and attaches member to container; the container's attach reference then keeps it.
template <class M>
inline IChildLink* AddAttached(CChildCollection& container, M& member) {
    // The result is not checked; a member left without a link shows as a null return, and nothing
    // is attached then. The returned link is a plain pointer that holds no reference.
    container.AddChild(member.Node(), 0);
    IChildLink* link = member.Link();
    if (link) link->Attach();
    return link;
}

// A core whose library holds one attached folder; the core is closed with the fixture.
struct CoreWithLibrary {
    CoreWithLibrary() {
        // The core takes the library from this function, so the fixture keeps only a plain pointer
        // to it. The function must have run by the time CreateAppCore returns, as *library is used
        // right after. It captures this, one reason the fixture cannot be copied.
        core = CreateAppCore("/data/", [this] {
            library = new FakeLibrary();
            return library;
        });
        folder = Make<Folder>();
        AddAttached(*library, *folder);
    }
    // Runs before the fields are released, so the core is closed while folder and core are still
    // held. Being declared last, folder is then let go before core.
    ~CoreWithLibrary() { QueryPtr<IClosable>(core.Get())->Close(); }
    CoreWithLibrary(const CoreWithLibrary&) = delete;
    CoreWithLibrary& operator=(const CoreWithLibrary&) = delete;

    ItemPtr<IObject> core;
    FakeLibrary* library = nullptr;
    ItemPtr<Folder> folder;
};

}  // namespace itemtest
