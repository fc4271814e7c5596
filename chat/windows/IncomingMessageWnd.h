#pragma once
// One user's unread private messages, one at a time ("IncomingMessageWnd"): the date line and
// the text of the oldest, which leaves the queue as it is shown, and buttons to answer, chat,
// browse, look up or ignore the user, or to read the next message or close.
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/windows/FloatWnd.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CIncomingMessageWnd : public CFloatWnd, public IIncomingMessageWndRole {
    Q_OBJECT
  public:
    static constexpr const char* kWindowName = "IncomingMessageWnd";
    enum Control : int {
        kIdDate = 1500,
        kIdText = 1501,
        kIdWhois = 1502,
        kIdBrowse = 1503,
        kIdIgnore = 1504,
        kIdChat = 1505,
        kIdReply = 1506,
        kIdClose = 1507,  // "Read Next" while more messages wait
    };
    // How often a window that says "Close" looks for newly queued messages.
    static constexpr uint64_t kPollMs = 200;

    CIncomingMessageWnd();
    ~CIncomingMessageWnd() override;

    // Makes it the panel manager's "IncomingMessageWnd" (WindowMakers().incomingMessageWnd).
    static void Register();

    // IIncomingMessageWndRole
    bool Open(const std::string& user, const std::string& network) override;
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }

    void OnTick() override;
    void OnCommand(int id);
    // Shows the oldest queued message and takes it off the queue.
    void ShowNext();

    bool ReadNext() const { return m_readNext; }
    QLineEdit* DateLine() const { return m_date; }
    QPlainTextEdit* MessageText() const { return m_text; }
    QPushButton* Button(int id) const;

  private:
    void SetReadNext(bool readNext);

    std::string m_user;
    std::string m_network;
    bool m_readNext = false;
    // What this window showed, as stored (the newest kMaxUnreadPerSender): Chat hands it to
    // the private chat ahead of what still waits.
    std::deque<std::string> m_read;
    uint64_t m_lastCheck = 0;
    QLineEdit* m_date;
    QPlainTextEdit* m_text;
    std::array<QPushButton*, 6> m_buttons{};  // 1502 to 1507
};
