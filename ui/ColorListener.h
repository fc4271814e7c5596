#pragma once
#include "core/WalkList.h"

// Base of objects that repaint when the colours change. A listener is registered while it lives.
class CColorListener {
  public:
    CColorListener();
    virtual ~CColorListener();
    CColorListener(const CColorListener&) = delete;
    CColorListener& operator=(const CColorListener&) = delete;

    virtual void OnColorsChanged() {}

    // Tells every registered listener, in the order they registered. A listener destroyed by an
    // earlier one's reaction is skipped.
    static void NotifyAll();

  private:
    struct Hook : WalkListHook {
        CColorListener* owner;
    };
    Hook m_hook;
};
