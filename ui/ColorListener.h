#pragma once
#include <cstddef>

#include "core/WalkList.h"

// Base of objects that repaint when the colours change. A listener is registered while it lives.
class CColorListener {
public:
    CColorListener();
    virtual ~CColorListener();
    CColorListener(const CColorListener&) = delete;
    CColorListener& operator=(const CColorListener&) = delete;

    virtual void OnColorsChanged() {}

    // Tells every registered listener, newest first. A listener destroyed by an earlier one's
    // reaction is skipped; one registered during the walk is not told.
    static void NotifyAll();

private:
    WalkList<CColorListener>::Link m_link{this};
};
