#include "ui/MessageBoxListener.h"

namespace {

WalkList<CMessageBoxListener>& Chain() {
    static WalkList<CMessageBoxListener> chain;
    return chain;
}

}  // namespace

CMessageBoxListener::CMessageBoxListener() { Chain().PushFront(m_link); }

CMessageBoxListener::~CMessageBoxListener() { Chain().Remove(m_link); }

void CMessageBoxListener::Broadcast(uint32_t boxId, int button) {
    WalkList<CMessageBoxListener>::Walk walk(Chain());
    while (WalkList<CMessageBoxListener>::Link* link = walk.Take()) {
        if (link->Owner()->OnResult(boxId, button) != 0) break;
    }
}
