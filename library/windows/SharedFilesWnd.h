#pragma once
// The library panel ("SharedFilesWnd"): five buttons over the tree of shared folders and their
// files, and the library's status line in the bottom strip.
#include <QPointer>
#include <array>

#include "ui/windows/DockWnd.h"

class QPushButton;
class CSharedFilesList;

class CSharedFilesWnd final : public CDockWnd {
    Q_OBJECT
  public:
    enum : int {
        kIdAddFolder = 1501,
        kIdRemoveFolder = 1502,
        kIdRefreshAll = 1503,
        kIdSettings = 1504,
        kIdScanForMedia = 1505,
    };

    CSharedFilesWnd();
    ~CSharedFilesWnd() override;

    // The list on the library, its layout read back; false without a library.
    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;

    CSharedFilesList* List() const { return m_list; }
    QPushButton* Button(int id) const;
    // What a button does.
    void OnButton(int id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Layout();

    CSharedFilesList* m_list = nullptr;
    std::array<QPushButton*, 5> m_buttons{};
};
