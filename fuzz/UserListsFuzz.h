#pragma once
// What the contacts.dat and ignore.dat targets share: the data folder their saves go to, and the
// check that ends a run.
#include <cstdlib>

#include "core/Globals.h"
#include "fuzz/FuzzFolder.h"

inline void UseFuzzDataFolder() {
    static const bool ready = [] {
        g_programDir = FuzzFolder();
        return true;
    }();
    (void)ready;
}

inline void Check(bool ok) {
    if (!ok) abort();
}
