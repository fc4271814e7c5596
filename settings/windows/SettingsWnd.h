#pragma once
// The floating "Settings" window: a tree of the 29 pages on the left, the page of the selected
// row on the right (one page at a time, none for a page not made), the button that runs the
// setup wizard again above the tree and Close below it. The page shown last is kept and shown
// when the window opens without a page asked for. What was typed into a page is stored before it
// goes, when another row is chosen and when the window closes.
#include <QPointer>
#include <array>
#include <optional>
#include <string>

#include "mainwnd/roles/SettingsWndRole.h"
#include "settings/SettingsTree.h"
#include "settings/windows/SettingsPage.h"
#include "ui/windows/FloatWnd.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CSettingsWnd final : public CFloatWnd, public ISettingsWndRole {
    Q_OBJECT
  public:
    static constexpr int kTreeId = 1500;
    static constexpr int kWizardId = 1501;
    static constexpr int kCloseId = 1502;

    CSettingsWnd();
    ~CSettingsWnd() override;

    // ISettingsWndRole
    bool Create(const std::optional<std::string>& page) override;
    void SelectPage(const std::string& page) override;
    void ShowPage(const std::optional<std::string>& page) override;

    // The key of the selected row; none when no row is selected.
    std::optional<std::string> SelectedPage() const;
    CSettingsPage* CurrentPage() const { return m_page; }
    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* WizardButton() const { return m_wizard; }
    QPushButton* CloseButton() const { return m_close; }
    // Where a page's top-left corner lies, in pixels.
    static QPoint PagePosition();

    // Plugs the window and the setup wizard into the main window's makers and registers the
    // pages that are built.
    static void Register();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnPageSelChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous);
    void OnSetupWizard();
    // Stores what was typed into the page; false when the page stays (it said why).
    bool LeavePage(CSettingsPage::Leaving leaving);
    void DestroyPage();

    QTreeWidget* m_tree = nullptr;
    QPushButton* m_wizard = nullptr;
    QPushButton* m_close = nullptr;
    std::array<QTreeWidgetItem*, kSettingsPages.size()> m_items{};
    QPointer<CSettingsPage> m_page;
    // The tree goes back to the row of a page that stays.
    bool m_reselecting = false;
};
