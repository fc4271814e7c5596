/*
 * Stores factories, so registering builds no window; each call of one makes a new object and hands
 * out its bare pointer.
 */
#include "opennap/windows/OpenNapWindowMakers.h"

#include "mainwnd/windows/WindowMakers.h"
#include "opennap/windows/OpenNapMessagesWnd.h"
#include "opennap/windows/OpenNapServersPane.h"

void RegisterOpenNapWindowMakers() {
    CWindowMakers& makers = WindowMakers();
    makers.openNapServersPane = []() -> IOpenNapTab* { return new COpenNapServersPane(); };
    makers.openNapMessagesWnd = []() -> CFloatWnd* { return new COpenNapMessagesWnd(); };
}
