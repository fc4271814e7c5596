/*
 * Fills the window maker table with functions that each create one kind of library window on
 * demand. No window is built during registration; a call makes a new one and hands the raw pointer
 * to the caller.
 */
#include "library/windows/LibraryWindowMakers.h"

#include "library/windows/DeleteFilesWnd.h"
#include "library/windows/LibEmptyWnd.h"
#include "library/windows/LibraryAddFolderWnd.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryPickFolderWnd.h"
#include "library/windows/LibraryScanWnd.h"
#include "library/windows/SharedFilesWnd.h"
#include "mainwnd/windows/WindowMakers.h"

void RegisterLibraryWindowMakers() {
    RegisterLibraryIcons();
    CWindowMakers& makers = WindowMakers();
    // The library panel is the one docked window here; the others are floating.
    makers.sharedFilesWnd = []() -> CDockWnd* { return new CSharedFilesWnd(); };
    makers.libraryAddFolderWnd = []() -> CFloatWnd* { return new CLibraryAddFolderWnd(); };
    makers.libraryPickFolderWnd = []() -> CFloatWnd* { return new CLibraryPickFolderWnd(); };
    makers.deleteFilesWnd = []() -> CFloatWnd* { return new CDeleteFilesWnd(); };
    makers.libEmptyWnd = []() -> CFloatWnd* { return new CLibEmptyWnd(); };
    makers.libraryScanWnd = []() -> CFloatWnd* { return new CLibraryScanWnd(); };
}
