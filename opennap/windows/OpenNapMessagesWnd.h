#pragma once
#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>

#include "mainwnd/roles/ServerMessagesWndRole.h"
#include "ui/windows/FloatWnd.h"

class CChatInputEdit;
class CChatView;
class QMenu;
class QPushButton;
class QSizeGrip;

// The lines of one OpenNap server (notices, command echoes, help and errors) and a line in which
// the user types slash commands for that server. One per server, found by its network text.
class COpenNapMessagesWnd : public CFloatWnd, public IServerMessagesWndRole {
    Q_OBJECT
  public:
    static constexpr const char* kWindowName = "OpenNapServerMessages";
    static constexpr int kMaxInput = 400;
    // Commands.
    static constexpr int kCmdSend = 1;
    static constexpr int kCmdCommands = 1502;
    static constexpr int kCmdReplay = 1900;
    static constexpr int kCmdHelp = 2212;
    // Pixels below the input row left to the size grip.
    static constexpr int kGripRoom = 18;

    COpenNapMessagesWnd();
    ~COpenNapMessagesWnd() override;

    // IServerMessagesWndRole.
    bool Create(const std::string& serverName) override;
    std::string ServerName() const override { return m_networkText; }
    // Appends one line, coloured by its prefix: ">>" code 2, ">" code 3, anything else code 1.
    void AddServerLine(std::string_view text) override;

    void ReloadColors() override { LoadColors(); }
    void LoadColors();
    // A command of the window: its menu entries, the Commands button, sending, the replay.
    void OnCommand(int id);

    CChatView* View() const { return m_view; }
    CChatInputEdit* Input() const { return m_input; }
    QPushButton* CommandsButton() const { return m_commandsButton; }
    QMenu* CommandsMenu() const { return m_commands; }

    // The text a menu command puts into the input line; null for other ids.
    static const char* InsertedText(int id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildMenus();
    void Layout();
    void Send();
    void PopupCommands();

    std::string m_networkText;
    CChatView* m_view;
    CChatInputEdit* m_input;
    QPushButton* m_commandsButton;
    QSizeGrip* m_grip;
    QMenu* m_commands = nullptr;
};
