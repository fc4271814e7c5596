#include "ui/ColorListener.h"

namespace {

WalkList<CColorListener>& Listeners() {
    static WalkList<CColorListener> listeners;
    return listeners;
}

}  // namespace

CColorListener::CColorListener() { Listeners().PushFront(m_link); }

CColorListener::~CColorListener() { Listeners().Remove(m_link); }

void CColorListener::NotifyAll() {
    WalkList<CColorListener>::Walk walk(Listeners());
    while (WalkList<CColorListener>::Link* link = walk.Take()) link->Owner()->OnColorsChanged();
}
