#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QWidget>
#include <array>
#include <ctime>
#include <functional>
#include <string>

#include "mainwnd/windows/OpenNapTab.h"
#include "opennap/OpenNapNetwork.h"

class QLabel;
class QMenu;
class QPushButton;

// The rows of the OpenNap network's row model as the servers list shows them: the display
// role is the row text, kStateRole the row state. The model keeps no rows of its own.
class COpenNapServerRows : public QAbstractListModel {
    Q_OBJECT
  public:
    static constexpr int kStateRole = Qt::UserRole;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes a new row count; the view forgets its selection then.
    void SetCount(int count);
    // Every row is to be painted again.
    void Repaint();

  private:
    int m_count = 0;
};

// The owner-drawn list of groups and servers: full-width rows, the group rows with their
// expander box. It tells the pane of clicks on the box area and of the context menu.
class COpenNapServerList : public QListView {
    Q_OBJECT
  public:
    explicit COpenNapServerList(QWidget* parent);

    // The expander box of a row rectangle (a 9-pixel square), and the area that toggles.
    static QRect BoxRect(const QRect& row);
    static bool InBoxArea(const QRect& row, QPoint point);

    std::function<void(int row)> onBoxClick;
    std::function<void(QPoint globalPos)> onContextMenu;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The OpenNap side of the Networks window: the user's OpenNap networks and their servers in one
// list, with the commands that connect, edit, remove, import and export them.
class COpenNapServersPane : public QWidget, public IOpenNapPaneSelection, public IOpenNapTab {
    Q_OBJECT
  public:
    // Controls and commands.
    static constexpr int kIdText = 1508;
    static constexpr int kIdList = 1500;
    static constexpr int kCmdConnect = 1501;
    static constexpr int kCmdDisconnect = 1502;
    static constexpr int kCmdStopAttempts = 1503;
    static constexpr int kCmdAdd = 1505;
    static constexpr int kCmdEdit = 1506;
    static constexpr int kCmdRemove = 1507;
    static constexpr int kCmdFindKtz = 1510;
    static constexpr int kCmdImportKtz = 1511;
    static constexpr int kCmdExportKtz = 1512;
    static constexpr int kMenuConnect = 1600;
    static constexpr int kMenuDisconnect = 1601;
    static constexpr int kMenuAdd = 1602;
    static constexpr int kMenuEdit = 1603;
    static constexpr int kMenuRemove = 1604;
    static constexpr int kMenuViewServerMessages = 1605;
    static constexpr int kMenuSelectAll = 1606;
    static constexpr const char* kKtzFilter = "KTZ File (*.ktz*)";

    // The colours of the rows, 0x00BBGGRR.
    struct RowColors {
        uint32_t background = 0;
        uint32_t highlight = 0;
        uint32_t box = 0;
        uint32_t online = 0;   // ready
        uint32_t offline = 0;  // idle
        uint32_t pending = 0;  // busy
    };

    COpenNapServersPane();
    ~COpenNapServersPane() override;

    // IOpenNapTab. Create makes the pane a child of parent, fills the list and hands the network
    // the pane; Refresh takes the model's row count when it changed, and repaints.
    bool Create(QWidget* parent) override;
    QWidget* Widget() override { return this; }
    COpenNapServersPane* Pane() override { return this; }
    void Refresh() override;
    void LoadColors() override;
    std::string StatusText() const override;
    // IOpenNapPaneSelection: the list's selection into the model and back.
    void SaveSelection() override;
    void RestoreSelection() override;

    // A command of the buttons or the menu.
    void OnCommand(int id);

    COpenNapServerList* List() const { return m_list; }
    COpenNapServerRows* Rows() const { return m_rows; }
    QLabel* TextLabel() const { return m_text; }
    // By command id (1501..1512); null for others.
    QPushButton* Button(int id) const;
    QMenu* Menu() const { return m_menu; }
    const RowColors& Colors() const { return m_colors; }
    bool IsRowSelected(int row) const;
    void SelectRow(int row, bool selected);

    // "PUBLIC YYYYMMDD.ktz" of a time's UTC date.
    static std::string ExportFileName(std::time_t when);
    void SetWallClock(std::function<std::time_t()> clock) { m_wallClock = std::move(clock); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildMenu();
    void Layout();
    void FitTextFont();
    void UpdateButtons();
    void OnBoxClick(int row);
    void OnContextMenu(QPoint globalPos);
    int FirstSelected() const;
    int ItemCount() const { return m_rows->rowCount(); }

    void Connect();
    void Disconnect();
    void StopAttempts();
    void Add();
    void Edit();
    void Remove();
    void ViewServerMessages();
    void SelectAll();
    void ImportKtz();
    void ExportKtz();
    std::vector<std::string> GroupNames() const;

    QLabel* m_text;
    COpenNapServerRows* m_rows;
    COpenNapServerList* m_list;
    std::array<QPushButton*, 9> m_buttons{};
    QMenu* m_menu = nullptr;
    RowColors m_colors;
    std::function<std::time_t()> m_wallClock = [] { return std::time(nullptr); };
};
