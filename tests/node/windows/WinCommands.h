#pragma once
// The "win" family of bin/tulgo_node_gui: the client's windows worked by name.
//   win open PANEL [ARG]   a panel-manager name (ServersWnd, TransferWnd, Settings,
//                          OpenNapServerMessages SERVER, ...): opened, or brought up; it is
//                          then the active window; ChannelWnd only brings up the channel
//                          window a join opened
//   win click NAME         a control or menu command of the active window by object name (its
//                          first caption in lower camel case) or command id; then a command of
//                          the context menu a list of the window builds for its selected rows
//                          (the library panel's "delete", "expand", ...); the main window's
//                          commands by id and its bar buttons by caption too, a search
//                          window's commands by id (its list's menu: 1602 Browse); the Networks
//                          window's tabs are peerTab and opennapTab; a colour page of the
//                          Settings window's cells by their colour key (SearchWnd_Highlight)
//   win type NAME TEXT     into that edit of the active window, then Enter
//   win select LIST ROWS   rows from 0, comma-separated, or "all"
//   win menu LIST          the list's context menu for its selection, as a right click on its
//                          current row opens it (a question, WinAnswers.h)
//   win dump LIST          "row CELL..." per row; "servers": "row group|server CLASS TEXT" with
//                          every group expanded; "messages": "row CODE TEXT"; a list view
//                          ("library": the library panel's rows, "deleteFiles": the files
//                          waiting in the "DeleteFiles" window and why the trash refused one):
//                          "row DEPTH CELL..." as shown
//                          "browse": "row CELL..." per shown row of the browse window, then
//                          "status TEXT" with its status line
//   win browse NETWORK USER  the browse window of that user (opened, or browsing again); it is
//                          then the active window
//   win header LIST COLUMN a click on that column's header (from 0)
//   win columns LIST       a report list's header: "columns LIST W0 .. Wn order O0 .. On", the
//                          widths by column and the columns in the order shown
//   win resize LIST COLUMN PIXELS   a column of a report list set to that width, as the user's
//                          drag of its divider sets it
//   win grab FILE          the active window as PNG: "grabbed FILE"
//   win size WIDTH HEIGHT  the main window's client area set to that size as a drag of its
//                          frame sets it (never below its minimum); the main window is then the
//                          active window: "size W H minimum MW MH", what it got
//   win show peer          the Networks window's peer panel as shown: "show caption=TEXT
//                          detail=TEXT connect=CAPTION,ENABLED disconnect=ENABLED
//                          mode=primary|secondary strip=TEXT scroll=0|1" (ENABLED 0 or 1)
//   win arg TEXT           a command-line argument handed to the application frame
//   win mounts FILE        the drive scan's "all drives" from then on: $HOME and the data
//                          mounts of the mounts table FILE (the form of /proc/self/mounts)
//   win answer TEXT|cancel the next question (WinAnswers.h)
// The active window is the open modal dialog, else the window opened or shown last that is
// still shown. A click, a typed line, an argument and a dialog's answer are worked from the
// loop once the command has ended (so a question they raise can wait for its answer); the
// lines after them wait until that work is done or a question waits.
// Events: "title TEXT" whenever the main window's title changes.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "node/NodeFront.h"

class CAppFrame;
class CMasterWnd;
class QWidget;

namespace node {

class CWinAnswers;

class CWinCommands final : public QObject {
  public:
    CWinCommands(const NodeParts& parts, CAppFrame& frame, CWinAnswers& answers);
    ~CWinCommands() override;

    // The main window is up: its title is followed.
    void SetMainWindow(CMasterWnd* main);
    // The active window (null when none is shown).
    QWidget* Active();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Register();
    // Runs the work from the loop once the command has ended; the input waits for it.
    void Defer(std::function<void()> work);
    void MakeActive(QWidget* window);

    std::string Open(const std::string& text);
    std::string Click(const std::string& name);
    std::string Type(const std::string& name, const std::string& text);
    std::string Select(const std::string& list, const std::string& rows);
    std::string Dump(const std::string& list);
    std::string Browse(const std::string& network, const std::string& user);
    std::string Header(const std::string& list, const std::string& column);
    std::string Grab(const std::string& file);
    std::string Size(const std::string& width, const std::string& height);
    std::string Columns(const std::string& list);
    std::string Menu(const std::string& list);
    std::string Resize(const std::string& list, const std::string& column,
                       const std::string& pixels);
    std::string Show(const std::string& what);
    std::string Mounts(const std::string& file);
    // The list of that name: in the active window, its top-level window, then any window shown.
    QWidget* FindList(const std::string& name);

    NodeParts m_parts;
    CAppFrame& m_frame;
    CWinAnswers& m_answers;
    QPointer<CMasterWnd> m_main;
    // Windows in the order they were shown or opened, the latest last.
    std::vector<QPointer<QWidget>> m_shown;
};

}  // namespace node
