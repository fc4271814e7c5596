#pragma once
// The floating window ("WhoisWnd") that asks a user's network for its whois report and shows
// it, with the user's state as the window's icon and buttons for what one does next with that
// user: browse, send a message, ignore, add to the hotlist.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/windows/FloatWnd.h"

class QPlainTextEdit;
class QPushButton;

class CWhoisWnd final : public CFloatWnd, public IWhoisWndRole {
    Q_OBJECT
  public:
    enum Control : int {
        kIdReport = 1500,
        kIdRefresh = 1501,
        kIdBrowse = 1502,
        kIdSendMessage = 1503,
        kIdIgnore = 1504,
        kIdAddToHotlist = 1505,
        kIdOk = 1506,
    };
    enum class State { Waiting, Online, Offline };
    static constexpr size_t kMaxName = 255;  // bytes of the user name and of the network text

    CWhoisWnd();

    // Makes it the panel manager's "WhoisWnd".
    static void Register();

    // IWhoisWndRole
    bool Open(const std::string& user, uint16_t value, const std::string& network) override;
    void Refresh() override;
    void SetResult(bool online, std::string_view report) override;
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }

    void OnCommand(int id);
    State ShownState() const { return m_state; }
    uint16_t Value() const { return m_value; }
    QPushButton* Button(int id) const;
    QPlainTextEdit* Report() const { return m_report; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void ShowState(State state);

    std::string m_user;
    std::string m_network;
    uint16_t m_value = 0;
    State m_state = State::Waiting;
    QPlainTextEdit* m_report = nullptr;
    std::array<QPushButton*, 6> m_buttons{};  // 1501 to 1506
};
