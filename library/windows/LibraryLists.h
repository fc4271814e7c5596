#pragma once
// The library's list views: the library panel's tree, the filetype lists of the add-folder
// window, of the Settings window's "Library" page and of the drive scan, the drive scan's
// progress and found-folder lists, and the delete-files list. Each is a CStdListView on a
// component of the core ("Library" or "Delete Files") that shows the items of its kind, with
// the library's colours (but the Settings page's list).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/ColorListener.h"
#include "ui/windows/StdListView.h"

class CStdListView;

// The library lists' colours from the colour store into the view's palette and background.
void LoadLibraryListColors(CStdListView& list);

// The base of the library's lists: created on a component of the core, its colours kept.
class CLibraryList : public CStdListView, public CColorListener {
    Q_OBJECT
  public:
    explicit CLibraryList(bool colours = true);
    ~CLibraryList() override;

    // Creates the view on the core's component of that name; false without it.
    bool CreateOn(const char* component, int controlId, QWidget* parent);
    // The component's PROP_ORDER of the item, when it answers one.
    static bool ItemOrder(IObject* item, uint32_t* order);
    // Sends a row command to the rows now (as the window messages of a list do).
    void Send(uint32_t id) { OnCommand(id); }

    void OnColorsChanged() override;

  protected:
    // The column widths for a new width of the view, where the class sets them.
    virtual void FitColumns(int /*width*/) {}
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool m_colours;
};

// The library panel's tree (view kind 0): shared folders, sub-folders, folder filetypes and
// files with their seven columns.
class CSharedFilesList final : public CLibraryList {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1520;
    static constexpr uint32_t kCmdEmptyLibraryCheck = 1550;
    static constexpr uint32_t kCmdAfterSort = 1801;

    CSharedFilesList();
    bool Create(QWidget* parent);
    bool FilterItem(IObject* item) override;
    // Whether the empty-library prompt was offered in this run.
    static bool& EmptyCheckDone();

  protected:
    bool OnOwnCommand(uint32_t id) override;

  private:
    void CheckEmptyLibrary();
};

// The filetypes with their "Include" and "Share" boxes (view kind 5), in the add-folder window.
class CFiletypeIncludeList final : public CLibraryList {
    Q_OBJECT
  public:
    CFiletypeIncludeList();
    bool Create(int controlId, QWidget* parent);
    bool FilterItem(IObject* item) override;

  protected:
    void FitColumns(int width) override;
};

// The filetypes by name (view kind 1), for the Settings window's "Library" page.
class CFiletypeSettingsList final : public CLibraryList {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1520;
    CFiletypeSettingsList();
    bool Create(QWidget* parent);
    bool FilterItem(IObject* item) override;

  protected:
    void FitColumns(int width) override;
};

// The drive scan's filetypes to look for (view kind 6): a mark, the name and the two minimums.
// Command 1500 starts the scan: one unconfirmed folder per drive with the marked filetypes.
class CScanFiletypeList final : public CLibraryList {
    Q_OBJECT
  public:
    static constexpr uint32_t kCmdStartScan = 1500;
    CScanFiletypeList();
    ~CScanFiletypeList() override;
    bool Create(int controlId, QWidget* parent);
    bool FilterItem(IObject* item) override;
    // Sends one request per drive; false when the library is gone.
    bool StartDriveScan();
    // What the scan walks: the drives of the machine, unless a test set others.
    static std::function<std::vector<std::string>()>& DriveRoots();

  protected:
    bool OnOwnCommand(uint32_t id) override;
    void FitColumns(int width) override;
};

// The drives being scanned (view kind 7): the path of the folder the filter saw last.
class CScanProgressList final : public CLibraryList {
    Q_OBJECT
  public:
    CScanProgressList();
    bool Create(int controlId, QWidget* parent);
    bool FilterItem(IObject* item) override;
    const std::string& RecordedPath() const { return m_path; }
    // Whether a drive being walked had a row since the last call.
    bool TakeSawDrive() { return std::exchange(m_sawDrive, false); }

  protected:
    void FitColumns(int width) override;

  private:
    std::string m_path;
    bool m_sawDrive = false;
};

// The folders the drive scan found (view kind 8), each with a mark. Command 1500 keeps the
// marked ones as shared folders and drops the rest; 1501 drops them all.
class CScanFoundList final : public CLibraryList {
    Q_OBJECT
  public:
    static constexpr uint32_t kCmdKeepMarked = 1500;
    static constexpr uint32_t kCmdClear = 1501;
    CScanFoundList();
    ~CScanFoundList() override;
    bool Create(int controlId, QWidget* parent);
    bool FilterItem(IObject* item) override;

  protected:
    bool OnOwnCommand(uint32_t id) override;
    void FitColumns(int width) override;
};

// The files waiting for the user's confirmation in the "DeleteFiles" window: each file's path
// and, when a move to the trash failed, why.
class CDeleteFilesList final : public CLibraryList {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1520;
    CDeleteFilesList();
    bool Create(QWidget* parent);
    bool FilterItem(IObject*) override { return true; }
};
