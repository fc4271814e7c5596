/*
 * Turns the property events of library items into OnItemChanged calls, one item at a time. A
 * change of size, flags or media state passes through ValueChanged, which adds, merges or removes
 * the item's entry in m_queue and then runs DrainQueue; while stop is set the entries wait there,
 * and changes that undo each other can cancel out. A rename goes through TextChanged, which calls
 * OnItemChanged directly even when stop is set. Both sinks feed the same two methods, and
 * callbacks may re-enter the object, so entries and connections are taken out of the members
 * before outside code runs.
 */
#include "core/LibrarySubscriber.h"

#include <utility>

#include "core/AppCore.h"
#include "core/ItemPtr.h"
#include "core/NetworkShare.h"
#include "core/PropertyIds.h"

namespace {

// What the subscriber reads of an item; values that cannot be read count as 0.
struct FileValues {
    explicit FileValues(IItemProperties* p) : props(p) {}
    uint32_t Value(uint32_t id) const {
        uint32_t v = 0;
        if (props->GetValue(id, &v) < 0) v = 0;
        return v;
    }
    uint64_t Size() const {
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined: high 1 and low 5 give 4294967301.
        return Value(PROP_SIZE_LO) | (static_cast<uint64_t>(Value(PROP_SIZE_HI)) << 32);
    }
    bool Ready() const { return Value(PROP_MEDIA_STATE) != 0; }
    uint32_t Masked(uint32_t mask) const { return NetworkShareFlags(*props) & mask; }
    IItemProperties* props;
};

constexpr uint64_t kMinSharedSize = 10;

}  // namespace

CLibrarySubscriber::CLibrarySubscriber() : m_sink(this, false), m_passSink(this, true) {}

CLibrarySubscriber::~CLibrarySubscriber() {
    Unsubscribe();
}

void CLibrarySubscriber::Subscribe() {
    IObject* root = GetRootItem();
    if (!root) return;
    ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(root);
    if (!lookup) return;
    ItemPtr<IObject> library;
    if (lookup->FindChild("Library", library.Out()) < 0 || !library) return;
    ItemPtr<IEventSource> source = QueryPtr<IEventSource>(library.Get());
    if (!source) return;
    if (ItemPtr<IConnection> old = std::move(m_connection)) old->Disconnect();
    // The initial pass runs inside Advise, while m_connection is still empty, so an Unsubscribe
    // made from it would leave no trace there; the changed count is what reveals it.
    uint32_t unsubscribes = m_unsubscribes;
    ItemPtr<IConnection> connection;
    if (source->Advise(static_cast<IPropertySink*>(&m_sink), 1, connection.Out()) < 0) return;
    if (m_unsubscribes != unsubscribes || m_connection) {
        // Unsubscribed (or subscribed again) from inside the initial pass: this one is stale.
        connection->Disconnect();
        return;
    }
    m_connection = std::move(connection);
}

void CLibrarySubscriber::Unsubscribe() {
    m_reset = true;
    ++m_unsubscribes;
    if (ItemPtr<IConnection> c = std::move(m_connection)) c->Disconnect();
    Queue queue;
    // Swapping first leaves m_queue empty before the items' references are dropped, since a
    // release can run code that comes back here.
    queue.swap(m_queue);
}

int CLibrarySubscriber::DrainQueue() {
    if (m_stop) return 1;
    m_reset = false;
    if (m_queue.empty()) return 0;
    while (!m_stop && !m_reset) {
        // The iterator is fetched anew in each round and the entry erased before the call, because
        // OnItemChanged can cause further changes, nested drains or an Unsubscribe that alter the
        // map. A change to the same item during the call therefore gets a fresh entry. Items leave
        // in the map's order, not in order of arrival.
        auto it = m_queue.begin();
        ItemPtr<IObject> item = std::move(it->second.hold);
        uint32_t value = it->second.value;
        m_queue.erase(it);
        OnItemChanged(item.Get(), value, nullptr);
        if (m_queue.empty()) return 0;
    }
    return 1;
}

bool CLibrarySubscriber::QueuedValue(IObject* item, uint32_t* value) const {
    auto it = m_queue.find(item);
    if (it == m_queue.end()) return false;
    *value = it->second.value;
    return true;
}

void CLibrarySubscriber::Enqueue(IObject* item, uint32_t value) {
    // The reference keeps the item alive, so its address, which is the key, cannot be reused by
    // another object while it is queued. An existing entry would be left as it is by emplace, so
    // callers look the item up first.
    m_queue.emplace(item, Queued{ItemPtr<IObject>::Share(item), value});
}

void CLibrarySubscriber::Dequeue(Queue::iterator it) {
    ItemPtr<IObject> item = std::move(it->second.hold);  // given back once out of the queue
    m_queue.erase(it);
}

void CLibrarySubscriber::TakeConfirmed(IObject* folder) {
    ItemPtr<IEventSource> source = QueryPtr<IEventSource>(folder);
    if (!source) return;
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(folder);
    // The folder's initial pass replays everything below it to the pass sink, as the library's
    // does at Subscribe; the subscription ends with it.
    ItemPtr<IConnection> pass;
    if (source->Advise(static_cast<IPropertySink*>(&m_passSink), 1, pass.Out()) >= 0 && pass)
        pass->Disconnect();
}

void CLibrarySubscriber::ValueChanged(IObject* item, uint32_t id, uint32_t oldValue,
                                      uint32_t newValue) {
    if (id == PROP_UNCONFIRMED) {
        // A folder the user confirmed: what it holds counts from now on, as if just shared.
        if (oldValue != 0 && newValue == 0 && m_connection) TakeConfirmed(item);
        return;
    }
    if (id != PROP_SIZE_LO && id != PROP_SIZE_HI && id != PROP_MEDIA_STATE && id != PROP_FLAGS) {
        return;
    }
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (!props) return;
    // Nothing of a folder that waits for the user's confirmation was handed over, so none of
    // its changes is: neither a share before the user agreed, nor its withdrawal when the
    // folder is dropped.
    if (IsUnconfirmed(*props)) return;
    FileValues file(props.Get());
    auto queued = m_queue.find(item);
    bool isQueued = queued != m_queue.end();

    if (id == PROP_SIZE_LO || id == PROP_SIZE_HI) {
        if (oldValue == newValue) return;
        if (!file.Ready() || file.Size() < kMinSharedSize) return;
        uint32_t masked = file.Masked(m_mask);
        if (masked == 0) return;
        // Without an entry the present flags are what was last handed over, so masked flags 4 are
        // queued as 0x80000004. An entry of 0 was never handed over and needs no size mark:
        // whoever receives it reads the current size anyway.
        if (!isQueued) {
            Enqueue(item, masked | kSizeChanged);
        } else if (queued->second.value != 0) {
            queued->second.value |= kSizeChanged;
        }
    } else if (id == PROP_MEDIA_STATE) {
        // Only the step from 0 to nonzero counts, as the file was held back until then. It is
        // queued with 0, meaning nothing handed over yet; an entry that already equals the present
        // flags has no difference left to report and is removed.
        if (oldValue != 0 || newValue == 0) return;
        if (file.Size() < kMinSharedSize) return;
        uint32_t masked = file.Masked(m_mask);
        if (masked == 0) return;
        if (!isQueued) {
            Enqueue(item, 0);
        } else if (queued->second.value == masked) {
            Dequeue(queued);
        }
    } else {
        // An announcement of the present flags (old equal to a nonzero new) counts as a
        // change from nothing, so an initial pass queues every shared file.
        uint32_t previous = (oldValue == newValue && newValue != 0) ? 0 : oldValue;
        uint32_t oldMasked = previous & m_mask;
        uint32_t newMasked = newValue & m_mask;
        if (oldMasked == newMasked) return;
        if (file.Size() < kMinSharedSize || !file.Ready()) return;
        if (!isQueued) {
            Enqueue(item, oldMasked);
        } else if (queued->second.value == newMasked ||
                   (newMasked == 0 && queued->second.value == kSizeChanged)) {
            Dequeue(queued);
        }
    }
    // With stop set this returns at once and the entries stay. Clearing stop does not drain by
    // itself; that takes another DrainQueue call or the next change that gets this far.
    DrainQueue();
}

ItemResult CLibrarySubscriber::TextChanged(IObject* item, uint32_t id, std::string_view oldText,
                                           std::string_view newText) {
    if (id != PROP_NAME) return E_NOTIMPL;
    if (oldText.empty() || newText.empty()) return S_OK;
    std::string oldName(oldText);
    auto queued = m_queue.find(item);
    if (queued != m_queue.end()) {
        uint32_t value = queued->second.value;
        // An item not yet handed over has no old name to correct; its entry stays and the new name
        // is read when its turn comes.
        if (value == 0 || value == kSizeChanged) return S_OK;
        ItemPtr<IObject> hold = std::move(queued->second.hold);  // goes after the call
        m_queue.erase(queued);
        // The pending change and the rename go out in one call, with the queued state as the
        // previous one.
        OnItemChanged(item, value, &oldName);
        return S_OK;
    }
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (!props) return S_OK;
    FileValues file(props.Get());
    if (file.Size() < kMinSharedSize || !file.Ready()) return S_OK;
    uint32_t masked = file.Masked(m_mask);
    // Nothing is pending for this item, so its present flags also serve as its previous state.
    if (masked != 0) OnItemChanged(item, masked, &oldName);
    return S_OK;
}

ItemResult CLibrarySubscriber::ChangeSink::OnSourceClosed() {
    if (!m_pass) m_owner->m_connection.Reset();
    return S_OK;
}

ItemResult CLibrarySubscriber::ChangeSink::GetSinkInfo(uint32_t* out) {
    *out = 0;
    return E_NOTIMPL;
}

ItemResult CLibrarySubscriber::ChangeSink::OnItemTextChanged(IObject* item, uint32_t id,
                                                             std::string_view oldText,
                                                             std::string_view newText) {
    if (Stale()) return S_OK;
    return m_owner->TextChanged(item, id, oldText, newText);
}

ItemResult CLibrarySubscriber::ChangeSink::OnItemValueChanged(IObject* item, uint32_t id,
                                                              uint32_t oldValue,
                                                              uint32_t newValue) {
    if (Stale()) return S_OK;
    m_owner->ValueChanged(item, id, oldValue, newValue);
    return S_OK;
}
