#pragma once
// The floating window ("IgnoreWnd") that lists the ignored users, one row each, and adds users,
// removes any number of them at once and opens a user's whois window. It keeps no copy of the
// list: every row is read from the user lists when it is drawn.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MenuModel.h"
#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/FloatWnd.h"

class COwnerDataModel;
class CUserLists;
class QPushButton;

class CIgnoreWnd final : public CFloatWnd, public ISimpleWndRole, public IListRowPainter {
    Q_OBJECT
  public:
    enum Control : int { kIdList = 1500, kIdAdd = 1501, kIdWhois = 1502, kIdRemove = 1503 };
    enum Command : uint32_t { kCmdWhoisRow = 1700, kCmdRemoveRow = 1701 };

    CIgnoreWnd();
    ~CIgnoreWnd() override;

    // Makes it the panel manager's "IgnoreWnd".
    static void Register();

    // ISimpleWndRole
    bool CreateWnd() override;
    // CFloatWnd
    void ReloadColors() override;
    void OnTick() override;

    void OnCommand(uint32_t id);
    CMenuModel BuildRowMenu() const;
    // The row as drawn: user name, a blank, network text.
    std::string RowText(int row) const;
    // "<count> users in list".
    std::string CountText() const;
    int RowCount() const;
    std::vector<size_t> SelectedRows() const;
    void SelectRows(const std::vector<size_t>& rows);
    CColumnListCtrl* List() const { return m_list; }
    QPushButton* Button(int id) const;

    // IListRowPainter
    void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                 bool selected) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void LayoutControls();
    void OnSelectionChanged();
    void ShowRowMenu(QPoint at);
    void Add();
    void Remove();
    static CUserLists* Lists();

    uint32_t m_background = 0;
    uint32_t m_highlight = 0;
    uint32_t m_text = 0;
    CColumnListCtrl* m_list = nullptr;
    COwnerDataModel* m_rows = nullptr;
    std::array<QPushButton*, 3> m_buttons{};  // 1501 to 1503
};
