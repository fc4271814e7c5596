#pragma once
#include <cstdint>

#include "core/ItemInterfaces.h"
#include "core/WalkList.h"

class CSinkList;

// One subscription: the entry of a CSinkList and the IConnection its subscriber holds. The
// list holds one reference while the connection is in it; Advise gives the subscriber
// another.
class CSinkConnection final : public IConnection, public WalkListHook {
public:
    CSinkConnection(const CSinkConnection&) = delete;
    CSinkConnection& operator=(const CSinkConnection&) = delete;

    int32_t AddRef() override { return ++m_count; }
    int32_t Release() override;
    ItemResult QueryInterface(const InterfaceId& id, void** out) override;

    // Stops the calls, gives the sink back and leaves the list, giving back the list's
    // reference. A second call, or one after the source went away, finds nothing to give
    // back.
    ItemResult Disconnect() override;
    ItemResult GetSource(IObject** out) override;

    IEventSink* Sink() const { return m_sink; }
    bool IsStopped() const { return m_stopped; }
    bool InInitialPass() const { return m_initialPass; }

    // Marks the connection's own initial pass for the length of a scope: announcements with
    // equal old and new values reach it (and no other connection) meanwhile.
    class InitialPass {
    public:
        explicit InitialPass(CSinkConnection& c) : m_c(c) { m_c.m_initialPass = true; }
        ~InitialPass() { m_c.m_initialPass = false; }
        InitialPass(const InitialPass&) = delete;
        InitialPass& operator=(const InitialPass&) = delete;

    private:
        CSinkConnection& m_c;
    };

private:
    friend class CSinkList;
    CSinkConnection(CSinkList* list, IEventSink* sink) : m_list(list), m_sink(sink) {}
    ~CSinkConnection();

    CSinkList* m_list;   // null once out of the list
    IEventSink* m_sink;  // with a reference; null once stopped
    int32_t m_count = 1;
    bool m_stopped = false;
    bool m_initialPass = false;
};
