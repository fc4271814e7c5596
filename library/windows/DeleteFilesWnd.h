#pragma once
// The "DeleteFiles" window: the library files waiting to be deleted, "Delete Files" to move
// them to the trash and "Cancel" to let them be. Closing it cancels what is still waiting.
#include <QPointer>

#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/FloatWnd.h"

class QPushButton;
class CDeleteFilesList;

class CDeleteFilesWnd final : public CFloatWnd, public ISimpleWndRole {
    Q_OBJECT
  public:
    enum : int { kIdList = 1520, kIdDeleteFiles = 1502, kIdCancel = 1503 };

    CDeleteFilesWnd();
    ~CDeleteFilesWnd() override;

    // Opens the window; it opens without its list when there is no "Delete Files" component.
    bool CreateWnd() override;
    CDeleteFilesList* List() const { return m_list; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    CDeleteFilesList* m_list = nullptr;
    bool m_cancelled = false;
};
