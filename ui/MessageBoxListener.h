#pragma once
#include <cstdint>

#include "core/WalkList.h"

// Base of every object that wants the answers of the program's message boxes. Listeners form
// one program-wide chain, newest first; a listener is in it while it lives.
class CMessageBoxListener {
  public:
    CMessageBoxListener();
    virtual ~CMessageBoxListener();
    CMessageBoxListener(const CMessageBoxListener&) = delete;
    CMessageBoxListener& operator=(const CMessageBoxListener&) = delete;

    // Non-zero when the answer was taken.
    virtual int OnResult(uint32_t boxId, int button) = 0;

    // Offers an answer to every listener from the head of the chain until one takes it. A
    // listener may destroy itself or others from inside OnResult.
    static void Broadcast(uint32_t boxId, int button);

  private:
    struct Hook : WalkListHook {
        CMessageBoxListener* owner;
    };
    Hook m_hook;
};
