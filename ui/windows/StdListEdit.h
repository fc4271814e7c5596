#pragma once
#include <QLineEdit>
#include <QTimer>
#include <cstdint>

#include "core/Canvas.h"
#include "core/IdleRegistry.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"

class CStdListView;

// Edits the text of one cell of a list view in place. Each view owns one. While an edit is
// open every repaint of the edited row places the editor over its cell; when a repaint left
// the cell unpainted (scrolled away, collapsed, removed) the edit cancels itself; a view that
// paints nothing (hidden, not on the screen) says nothing about the cell and cancels nothing.
// Enter, a real loss of the focus and the view going out of sight (a panel switched away)
// write the text into the item's commit property;
// Escape, a new edit, EndEdit and the placement check write nothing. A focus change to a
// popup (a context menu) is no loss of the focus.
class CStdListEdit : public QLineEdit, public CIdleClient {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1200;
    static constexpr int kCheckMs = 500;
    // The name column carries the tree indentation and the row icon; the editor starts past it.
    static Rect NameCellEditRect(const Rect& cell);

    explicit CStdListEdit(CStdListView* view);
    ~CStdListEdit() override;

    bool BeginEdit(IObject* item, uint32_t columnId, uint32_t editTextId, uint32_t commitTextId);
    void PlaceOverCell(IObject* item, uint32_t columnId, const Rect& cell);
    // Closes the edit of that item without writing back.
    void EndEdit(IObject* item);

    bool IsEditing() const { return m_item.Get() != nullptr; }
    IObject* EditedItem() const { return m_item.Get(); }
    uint32_t ColumnId() const { return m_columnId; }
    // Every repaint of the view says so; placing clears it.
    void MarkNotPlaced() {
        m_notPlaced = true;
        ++m_paints;
    }
    bool NotPlaced() const { return m_notPlaced; }

    // The placement check of the timer and of every idle pass.
    void CheckPlacement();
    void OnIdle() override { CheckPlacement(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Ends the edit: writes the text unless cancelled, then lets the item go.
    void Close(bool cancel);

    CStdListView* m_view;
    ItemPtr<IObject> m_item;
    uint32_t m_columnId = 0;
    uint32_t m_editTextId = 0;
    uint32_t m_commitTextId = 0;
    bool m_cancelled = false;
    bool m_hadFocus = false;
    bool m_notPlaced = false;
    uint64_t m_paints = 0;  // repaints of the view
    QTimer m_timer;
};
