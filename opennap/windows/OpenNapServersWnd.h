#pragma once
#include <string>

#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/DockWnd.h"

class COpenNapServersPane;

// The Networks panel ("ServersWnd") with the OpenNap servers pane as its only content, the
// OpenNap totals in its status strip.
class COpenNapServersWnd : public CDockWnd, public IServersWndRole {
    Q_OBJECT
  public:
    COpenNapServersWnd();
    ~COpenNapServersWnd() override;

    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;
    void ReloadColors() override;

    // IServersWndRole.
    void RefreshPane(int which) override;
    COpenNapServersPane* OpenNapServersPane() override { return m_pane; }

    std::string StatusText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    COpenNapServersPane* m_pane;
};
