#pragma once
// The OpenNap side of the Networks window. The OpenNap windows make it (through
// WindowMakers().openNapServersPane), so this layer links no window of theirs: the Networks
// window places it, shows or hides it and asks it for the status strip's text.
#include <string>

class COpenNapServersPane;
class QWidget;

class IOpenNapTab {
  public:
    virtual ~IOpenNapTab() = default;
    // Makes it a child of parent (which then owns it) and fills it.
    virtual bool Create(QWidget* parent) = 0;
    virtual QWidget* Widget() = 0;
    virtual COpenNapServersPane* Pane() = 0;
    virtual void Refresh() = 0;
    virtual void LoadColors() = 0;
    // The one-line summary of the OpenNap networks.
    virtual std::string StatusText() const = 0;
};
