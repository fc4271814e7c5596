#pragma once
// The "Search" page: what a new search window starts with (file type, connection, the Auto
// values of its downloads), the three quick file-type buttons and whether duplicate results
// start collapsed. The search window reads the keys when it opens.
#include <array>

#include "settings/SearchPage.h"
#include "settings/windows/SettingsPage.h"

class QLineEdit;
class QPushButton;

class CSearchPage final : public CSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kFileType = 1017;
    static constexpr int kConnection = 1031;
    static constexpr int kAutoFS = 1032;
    static constexpr int kAutoEQ = 1034;
    static constexpr std::array<int, 3> kCaptions = {1010, 1011, 1012};
    static constexpr std::array<int, 3> kQuickButtons = {1079, 1090, 1094};
    static constexpr int kExpanded = 1066;
    static constexpr int kCollapsed = 1067;

    explicit CSearchPage(QWidget* parent);
    static void Register();

  private:
    // Runs a menu under its button and stores the chosen entry.
    void RunMenu(QPushButton* button, const CMenuModel& menu, FileTypeTarget target);
    void RefreshLabels();
    void StoreCaptions();

    std::array<QLineEdit*, 3> m_captions{};
};
