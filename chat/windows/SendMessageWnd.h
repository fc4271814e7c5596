#pragma once
// The floating window ("SendMessageWnd") in which one private message to one user is written
// and sent. While the network has not answered, the edit is read-only and a marker runs back
// and forth in the title; "SENT" closes the window, any other answer is shown as an error and
// the message stays for another attempt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/windows/FloatWnd.h"

class CMessageEdit;
class QPushButton;

class CSendMessageWnd final : public CFloatWnd, public ISendMessageWndRole {
    Q_OBJECT
  public:
    enum Control : int { kIdEdit = 1500, kIdCancel = 1501, kIdSend = 1502 };
    static constexpr size_t kMaxName = 255;     // bytes of the user name and of the network text
    static constexpr size_t kMaxMessage = 400;  // bytes
    // The marker steps once this long has passed since its last step, at the next tick.
    static constexpr uint64_t kMarkerStepMs = 850;

    CSendMessageWnd();

    // Makes it the panel manager's "SendMessageWnd".
    static void Register();

    // ISendMessageWndRole
    bool Open(const std::string& user, const std::string& network) override;
    void OnSendResult(std::string_view reply) override;
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }

    // CFloatWnd
    void OnTick() override;

    void Send();
    // The Cancel button: closes the window, or asks whether to stop waiting for the answer.
    void OnCancel();
    bool IsSending() const override;
    // The phase the marker shows at its next step (0 to 7).
    int MarkerPhase() const { return m_phase; }
    CMessageEdit* Edit() const { return m_edit; }
    QPushButton* Button(int id) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void UpdateTitle();
    void BackToComposing();
    std::string PlainTitle() const;

    std::string m_user;
    std::string m_network;
    // The answer that came while the cancel question was open, taken once it is answered.
    bool m_asking = false;
    std::optional<std::string> m_heldReply;
    int m_phase = 1;
    uint64_t m_lastStepMs = 0;
    CMessageEdit* m_edit = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_send = nullptr;
};
