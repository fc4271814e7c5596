#pragma once
// What the main window asks of the windows in its lists, beyond the window bases. Each window
// class derives from its base (CDockWnd or CFloatWnd) and from the role of its kind; the main
// window reaches the role with a cast, so this layer needs no window class.
#include <string>

// Base of every role.
class IWindowRole {
  public:
    virtual ~IWindowRole() = default;
};

// A window made by one creation call without arguments ("the window's own creation").
class ISimpleWndRole : public virtual IWindowRole {
  public:
    // True when its window exists.
    virtual bool CreateWnd() = 0;
};

// A window that shows one user: found again by its user reference (SameUser).
class IUserWndRole : public virtual IWindowRole {
  public:
    virtual std::string NetworkName() const = 0;
    virtual std::string UserName() const = 0;
};

class COpenNapServersPane;

// The Networks window ("ServersWnd").
class IServersWndRole : public virtual IWindowRole {
  public:
    // 0 the peer-network panel, 1 the OpenNap server list.
    virtual void RefreshPane(int which) = 0;
    virtual COpenNapServersPane* OpenNapServersPane() = 0;
};
