/*
 * Takes the main window's place for dock and float windows under test. While it lives it is
 * registered as the global host, so code that asks services() for the main window reaches it, and
 * the calls end up in public counters and lists for the test to read.
 */
#pragma once
#include <QWidget>
#include <vector>

#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/MasterWndHost.h"

namespace testsupport {

// A stand-in for the main window: a plain widget that records what the window bases ask of it.
class FakeMasterWnd : public IMasterWndHost {
  public:
    FakeMasterWnd() {
        widget.setGeometry(100, 80, 600, 400);
        widget.show();
        // One fake at a time: a second would take over this slot, and whichever is destroyed first
        // clears it for both.
        services().masterWnd = this;
    }
    ~FakeMasterWnd() { services().masterWnd = nullptr; }

    QWidget* Widget() override { return &widget; }
    QRect GetDockRect(CDockWnd*) override { return dockRect; }
    void OnPanelActivated(CDockWnd* panel) override { activated.push_back(panel); }
    void ShowTopPanel() override {
        ++showTopCalls;
        // The docked child on top is shown, the others hidden.
        bool first = true;
        const QObjectList children = widget.children();
        // Qt keeps child widgets in stacking order with the topmost last, so going backwards meets
        // the top one first. Children that are windows of their own are skipped and do not use up
        // the one visible place.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (!child || child->isWindow()) continue;
            child->setVisible(first);
            first = false;
        }
    }
    void RemovePanel(CDockWnd* panel) override { removedPanels.push_back(panel); }
    void RemoveFloatWnd(CFloatWnd* window) override { removedWindows.push_back(window); }
    void BringToTop() override { ++bringToTopCalls; }
    void Invalidate(bool erase) override { ++(erase ? erasingInvalidations : invalidations); }

    QWidget widget;
    QRect dockRect{0, 50, 600, 350};
    std::vector<CDockWnd*> activated;
    std::vector<CDockWnd*> removedPanels;
    std::vector<CFloatWnd*> removedWindows;
    int showTopCalls = 0;
    int bringToTopCalls = 0;
    int invalidations = 0;
    int erasingInvalidations = 0;
};

}  // namespace testsupport
