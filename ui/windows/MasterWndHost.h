#pragma once
#include <QRect>

#include "core/Services.h"

class QWidget;
class CDockWnd;
class CFloatWnd;

// What the window bases need of the main window. CMasterWnd (mainwnd/MasterWnd.h) implements it
// and registers itself as services().masterWnd; it unregisters before its child windows are
// destroyed, so a panel that goes with the main window finds no main window to call.
class IMasterWndHost {
  public:
    // The main window: docked panels are its children, floating windows are owned by it.
    virtual QWidget* Widget() = 0;
    // Where a docked panel lies, in the main window's client coordinates.
    virtual QRect GetDockRect(CDockWnd* panel) = 0;
    virtual void OnPanelActivated(CDockWnd* panel) = 0;
    // Shows the docked panel brought up last (and a docked hotlist) and hides the others.
    virtual void ShowTopPanel() = 0;
    virtual void RemovePanel(CDockWnd* panel) = 0;
    virtual void RemoveFloatWnd(CFloatWnd* window) = 0;
    // Brings the main window above its siblings.
    virtual void BringToTop() = 0;
    // Repaints the main window (its button bar shows which window was used last).
    virtual void Invalidate(bool erase) = 0;

  protected:
    ~IMasterWndHost() = default;
};

// The main window's outer size minus its client size, set on every resize of the main window.
extern int g_frameExtraCx;
extern int g_frameExtraCy;
