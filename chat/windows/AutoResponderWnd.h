#pragma once
// The floating window ("AutoResponder") in which the user keeps up to 50 auto-responders, each a
// title and a reply text. They live only in the settings, in slots 0 to 49; the list is the run
// of slots up to the first one whose title or text is empty.
#include <string>
#include <vector>

#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/FloatWnd.h"

class CMessageEdit;
class QListWidget;
class QPushButton;

class CAutoResponderWnd final : public CFloatWnd, public ISimpleWndRole {
    Q_OBJECT
  public:
    enum Control : int {
        kIdInsertNew = 1500,
        kIdRemoveSelected = 1501,
        kIdList = 1502,
        kIdText = 1503
    };
    // The list of responders is the run of slots up to the first whose title or text is empty.
    static constexpr int kSlots = 50;
    static constexpr size_t kMaxTitle = 32;   // bytes
    static constexpr size_t kMaxText = 400;   // bytes
    static constexpr size_t kMaxAnswer = 50;  // what the title prompt takes

    CAutoResponderWnd();

    // Makes it the panel manager's "AutoResponder".
    static void Register();

    // ISimpleWndRole
    bool CreateWnd() override;

    void FillList();
    void OnSelChange();
    // The edit lost the focus: its text becomes the selected slot's.
    void OnContentsKillFocus();
    void OnInsertNew();
    void OnRemoveSelected();

    // The titles the list shows, in slot order.
    std::vector<std::string> Titles() const;
    int Selection() const;
    void Select(int row);
    QListWidget* List() const { return m_list; }
    CMessageEdit* TextEdit() const { return m_text; }
    QPushButton* Button(int id) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPushButton* m_insert = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_list = nullptr;
    CMessageEdit* m_text = nullptr;
};
