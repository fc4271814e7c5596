/*
 * Gives every caller the same CWindowMakers, built on the first call.
 */
#include "mainwnd/WindowMakers.h"

CWindowMakers& WindowMakers() {
    static CWindowMakers makers;
    return makers;
}
