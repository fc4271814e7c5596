#pragma once
#include <cstdint>
#include <utility>

#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "core/WalkList.h"

class CSinkList;

// One subscription: the entry of a CSinkList and the IConnection its subscriber holds. The
// list holds one reference while the connection is in it; Advise gives the subscriber
// another.
class CSinkConnection final : public CItemObject<CSinkConnection, CCountedSelf, IConnection>,
                              public WalkListHook {
  public:
    CSinkConnection(const CSinkConnection&) = delete;
    CSinkConnection& operator=(const CSinkConnection&) = delete;

    // Stops the calls, gives the sink back and leaves the list, giving back the list's
    // reference. A second call, or one after the source went away, finds nothing to give
    // back.
    ItemResult Disconnect() override;
    ItemResult GetSource(IObject** out) override;

    IEventSink* Sink() const { return m_sink.Get(); }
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
    friend class CCountedSelf<CSinkConnection>;
    CSinkConnection(CSinkList* list, ItemPtr<IEventSink> sink)
        : m_list(list), m_sink(std::move(sink)) {}
    ~CSinkConnection() = default;

    CSinkList* m_list;           // null once out of the list
    ItemPtr<IEventSink> m_sink;  // null once stopped
    bool m_stopped = false;
    bool m_initialPass = false;
};
