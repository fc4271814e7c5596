#pragma once
// "LibraryScanFiles", the drive scan: three pages around three children. Page 1 chooses the
// filetypes to look for, page 2 shows the scan running (Stop ends it), page 3 lists the
// folders found, each checked; "Finish" adds the checked ones to the library.
#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/FloatWnd.h"

class QPushButton;
class CScanFiletypeList;
class CScanFoundList;
class CScanProgressLabel;

class CLibraryScanWnd final : public CFloatWnd, public ISimpleWndRole {
    Q_OBJECT
  public:
    enum : int {
        kIdFiletypes = 1520,
        kIdProgress = 1521,
        kIdFound = 1522,
        kIdBack = 1501,
        kIdNext = 1502,
        kIdCancel = 1503,
        kIdStop = 1504,
    };

    CLibraryScanWnd();
    ~CLibraryScanWnd() override;

    bool CreateWnd() override;
    // 1, 2 or 3, by which children show.
    int Page() const;
    void OnCommand(int id);
    // The scan ended (the progress label's notice).
    void OnScanEnded();

    QPushButton* Button(int id) const;
    CScanFiletypeList* Filetypes() const { return m_filetypes; }
    CScanProgressLabel* Progress() const { return m_progress; }
    CScanFoundList* Found() const { return m_found; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Next is enabled on page 1 only while some filetype is marked.
    void OnFiletypesChanged();
    void ShowPage(int page);

    CScanFiletypeList* m_filetypes = nullptr;
    CScanProgressLabel* m_progress = nullptr;
    CScanFoundList* m_found = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
};
