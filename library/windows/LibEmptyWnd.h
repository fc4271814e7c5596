#pragma once
// "LibEmpty": the library is empty; scan the drives for media folders or add folders by hand.
#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/FloatWnd.h"

class QRadioButton;

class CLibEmptyWnd final : public CFloatWnd, public ISimpleWndRole {
    Q_OBJECT
  public:
    enum : int { kIdContinue = 1501, kIdCancel = 1502, kIdScan = 1510, kIdManual = 1511 };

    CLibEmptyWnd();
    bool CreateWnd() override;
    void OnContinue();
    QRadioButton* ScanChoice() const { return m_scan; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRadioButton* m_scan = nullptr;
    QRadioButton* m_manual = nullptr;
};
