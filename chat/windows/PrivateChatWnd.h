#pragma once
// The private chat with one user ("PrivateChatWnd"): both sides of the conversation in a chat
// view and an input line whose text is sent at once. On opening it takes over the user's unread
// messages; what the user writes while it is open comes straight to it from the main window.
#include <cstddef>
#include <string>
#include <string_view>

#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/windows/FloatWnd.h"

class CChatInputEdit;
class CChatView;
class QSizeGrip;

class CPrivateChatWnd : public CFloatWnd, public IPrivateChatWndRole {
    Q_OBJECT
  public:
    static constexpr const char* kWindowName = "PrivateChatWnd";
    static constexpr int kIdView = 1500;
    // What one line sends: the peers' limits are bytes, so it is cut on a character boundary.
    static constexpr size_t kMaxInputBytes = 400;
    // A chat line with its colour codes and line end.
    static constexpr size_t kMaxLineBytes = 8191;
    // What a line shows of a name.
    static constexpr size_t kMaxNameBytes = 255;
    // Pixels below the input line left to the size grip.
    static constexpr int kGripRoom = 18;
    // What begins the line that shows a refused line's answer.
    static constexpr const char* kNotDeliveredText = "Not delivered: ";
    // Sent lines still waiting for their answer that the window keeps count of.
    static constexpr size_t kMaxUnanswered = 1000;

    CPrivateChatWnd();
    ~CPrivateChatWnd() override;

    // Makes it the panel manager's "PrivateChatWnd" (WindowMakers().privateChatWnd).
    static void Register();

    // IPrivateChatWndRole
    bool Open(const std::string& user, const std::string& network) override;
    void AddRemoteLine(std::string_view text) override;
    void OnSendResult(std::string_view reply) override;
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }

    void ReloadColors() override;
    // The input line's text to the user, and as the own line into the view.
    void Send();
    // The user's queued messages as remote lines, oldest first; they leave the queue.
    void ShowQueued();

    CChatView* View() const { return m_view; }
    CChatInputEdit* Input() const { return m_input; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Layout();
    void AddLine(char nameCode, std::string_view name, std::string_view text);

    std::string m_user;
    std::string m_network;
    // Lines sent whose answer has not come yet.
    size_t m_unanswered = 0;
    CChatView* m_view;
    CChatInputEdit* m_input;
    QSizeGrip* m_grip;
};
