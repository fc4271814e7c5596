#include "opennap/windows/OpenNapWindowMakers.h"

#include "mainwnd/windows/WindowMakers.h"
#include "opennap/windows/OpenNapMessagesWnd.h"
#include "opennap/windows/OpenNapServersWnd.h"

void RegisterOpenNapWindowMakers() {
    CWindowMakers& makers = WindowMakers();
    // Until the Networks window has its tabs, the panel shows the OpenNap pane alone.
    makers.serversWnd = []() -> CDockWnd* { return new COpenNapServersWnd(); };
    makers.openNapMessagesWnd = []() -> CFloatWnd* { return new COpenNapMessagesWnd(); };
}
