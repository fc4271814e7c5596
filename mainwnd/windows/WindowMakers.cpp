/*
 * Holds the one shared table of makers, built on first call.
 */
#include "mainwnd/windows/WindowMakers.h"

CWindowMakers& WindowMakers() {
    static CWindowMakers makers;
    return makers;
}
