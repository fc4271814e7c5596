#pragma once
#include <QPoint>

#include "ui/windows/ColumnListCtrl.h"

class CForwardClickListCtrl;

// What the parent of a CForwardClickListCtrl answers for a left-button press on the list.
class IListButtonDownTarget {
  public:
    virtual ~IListButtonDownTarget() = default;
    // The press's keys and its position in the list's viewport; non-zero swallows the press.
    virtual int OnListButtonDown(CForwardClickListCtrl& list, Qt::KeyboardModifiers keys,
                                 QPoint at) = 0;
};

// A report list that lets its parent see every left-button press on its rows area first: a
// parent that answers non-zero keeps the press from the list (the selection stays as it is).
class CForwardClickListCtrl : public CColumnListCtrl {
    Q_OBJECT
  public:
    explicit CForwardClickListCtrl(QWidget* parent = nullptr) : CColumnListCtrl(parent) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Set from a swallowed press to its release: the list never saw the press, so the moves
    // and the release of that button are not its either (they would select from an older press).
    bool m_swallowed = false;
};
