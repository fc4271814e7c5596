#pragma once
#include "core/WalkList.h"

// Base of objects called at the start of every idle period of the user-interface thread.
class CIdleClient {
  public:
    CIdleClient() = default;
    virtual ~CIdleClient();  // leaves the registry, also in the middle of a walk
    CIdleClient(const CIdleClient&) = delete;
    CIdleClient& operator=(const CIdleClient&) = delete;

    virtual void OnIdle() = 0;

  private:
    friend void RegisterIdleClient(CIdleClient* client, bool add, bool once);
    friend void RunIdleClients();

    bool m_once = false;  // taken out of the registry just before its next call
    struct Hook : WalkListHook {
        explicit Hook(CIdleClient* o) : owner(o) {}
        CIdleClient* owner;
    } m_link{this};
};

// add: enters the client (no effect when it is in already) and sets its once flag;
// otherwise takes it out. Safe during a walk, for any client.
void RegisterIdleClient(CIdleClient* client, bool add, bool once = false);

// Calls every registered client once; called by the application's idle work.
void RunIdleClients();
