/*
 * Links each listener into one chain for its lifetime and passes answers along it; as a function
 * static, the chain exists before the first listener joins.
 */
#include "ui/MessageBoxListener.h"

namespace {

CWalkList& Chain() {
    static CWalkList chain;
    return chain;
}

}  // namespace

CMessageBoxListener::CMessageBoxListener() {
    m_hook.owner = this;
    Chain().PushFront(&m_hook);
}

CMessageBoxListener::~CMessageBoxListener() {
    Chain().Remove(&m_hook);
}

void CMessageBoxListener::Broadcast(uint32_t boxId, int button) {
    CWalkList::Position walk(Chain());
    while (WalkListHook* hook = walk.Take()) {
        if (static_cast<Hook*>(hook)->owner->OnResult(boxId, button) != 0) break;
    }
}
