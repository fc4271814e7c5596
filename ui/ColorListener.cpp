/*
 * Links each listener into one shared list from constructor to destructor and walks that list to
 * announce a colour change.
 */
#include "ui/ColorListener.h"

namespace {

// Built on first use, so a listener with static lifetime finds the list ready.
CWalkList& Listeners() {
    static CWalkList listeners;
    return listeners;
}

}  // namespace

CColorListener::CColorListener() {
    m_hook.owner = this;
    Listeners().PushBack(&m_hook);
}

CColorListener::~CColorListener() {
    Listeners().Remove(&m_hook);
}

void CColorListener::NotifyAll() {
    CWalkList::Position walk(Listeners());
    while (WalkListHook* hook = walk.Take()) static_cast<Hook*>(hook)->owner->OnColorsChanged();
}
