#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/HeapObject.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/PartWalk.h"

// Base of the share announcers: follows the shared files of the core's "Library" component
// one change at a time. Changes of size, flags and media state are queued per item (one
// entry per item, holding the state last handed over) and drained into OnItemChanged unless
// the subclass has set stop; renames are handed over at once. Files of a folder that waits
// for the user's confirmation (NetworkShare.h) are left out until it is confirmed; then they
// are queued as newly shared files.
class CLibrarySubscriber {
  public:
    // The queued value's bit 31: the item's size changed since it was handed over.
    static constexpr uint32_t kSizeChanged = 0x80000000;

    CLibrarySubscriber();
    // Unsubscribes. A subclass that must not be called while its own members go away calls
    // Unsubscribe in its own destructor.
    virtual ~CLibrarySubscriber();
    CLibrarySubscriber(const CLibrarySubscriber&) = delete;
    CLibrarySubscriber& operator=(const CLibrarySubscriber&) = delete;

    // One item handed over: previousState is its queued value (the masked flags as last
    // handed over, 0 when never, possibly with kSizeChanged); oldName is its name before a
    // rename, null otherwise. The subclass reads the item's current values itself.
    virtual void OnItemChanged(IObject* item, uint32_t previousState,
                               const std::string* oldName) = 0;

    // Subscribes to the library with an initial pass, so every shared file is queued at once.
    // Without a "Library" component (or one that offers no subscription) nothing happens.
    void Subscribe();
    // Disconnects and drops the queue; a drain in progress stops after its current item.
    void Unsubscribe();
    // Hands queued items over, one at a time; 1 when stop or reset ended it, 0 when the
    // queue ran empty.
    int DrainQueue();

    bool IsSubscribed() const { return static_cast<bool>(m_connection); }
    void SetMask(uint32_t mask) { m_mask = mask; }
    uint32_t Mask() const { return m_mask; }
    void SetStop(bool stop) { m_stop = stop; }
    bool Stop() const { return m_stop; }
    size_t QueuedCount() const { return m_queue.size(); }
    // The queued value of an item; false when it is not queued.
    bool QueuedValue(IObject* item, uint32_t* value) const;

  private:
    // pass: the sink of a confirmed folder's replay (TakeConfirmed), which counts only while
    // the subscriber is subscribed and leaves the subscription alone when its source closes.
    class ChangeSink : public IPropertySink {
      public:
        ChangeSink(CLibrarySubscriber* owner, bool pass) : m_owner(owner), m_pass(pass) {}
        IObject* Identity() { return static_cast<IPropertySink*>(this); }
        ItemResult QueryParts(const InterfaceId& id, void** out) {
            return AnswerInterfaces<IEventSink, IPropertySink>(this, id, out);
        }
        ItemResult OnSourceClosed() override;
        ItemResult GetSinkInfo(uint32_t* out) override;
        ItemResult OnItemKeyedTextChanged(IObject*, std::string_view, std::string_view,
                                          std::string_view) override {
            return E_NOTIMPL;
        }
        ItemResult OnItemKeyedValueChanged(IObject*, std::string_view, uint32_t,
                                           uint32_t) override {
            return E_NOTIMPL;
        }
        ItemResult OnItemTextChanged(IObject* item, uint32_t id, std::string_view oldText,
                                     std::string_view newText) override;
        ItemResult OnItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue,
                                      uint32_t newValue) override;

      private:
        bool Stale() const { return m_pass && !m_owner->m_connection; }
        CLibrarySubscriber* m_owner;
        bool m_pass;
    };

    void ValueChanged(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue);
    // Queues what a folder the user just confirmed holds, as the initial pass queues the
    // library's shared files.
    void TakeConfirmed(IObject* folder);
    ItemResult TextChanged(IObject* item, uint32_t id, std::string_view oldText,
                           std::string_view newText);
    // One queued item, held while it waits.
    struct Queued {
        ItemPtr<IObject> hold;
        uint32_t value;
    };
    using Queue = std::unordered_map<IObject*, Queued>;

    void Enqueue(IObject* item, uint32_t value);
    void Dequeue(Queue::iterator it);

    CEmbeddedObject<ChangeSink> m_sink;
    CEmbeddedObject<ChangeSink> m_passSink;
    Queue m_queue;
    ItemPtr<IConnection> m_connection;
    uint32_t m_mask = 0;
    uint32_t m_unsubscribes = 0;
    bool m_stop = false;
    bool m_reset = true;
};
