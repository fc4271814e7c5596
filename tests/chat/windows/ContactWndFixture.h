#pragma once
// The contact windows offscreen inside the real main window, with the real user lists on the
// test's data folder, a network that writes down what it is asked and answers as a test says,
// and the prompts answered by the test.
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "chat/UserLists.h"
#include "chat/windows/AutoResponderWnd.h"
#include "chat/windows/ChatPrompts.h"
#include "chat/windows/IgnoreWnd.h"
#include "chat/windows/SendMessageWnd.h"
#include "chat/windows/WhoisWnd.h"
#include "mainwnd/MainWndFixture.h"
#include "mainwnd/RecordingPrompts.h"
#include "net/NetworkManager.h"
#include "support/NullNetwork.h"
#include "ui/ColorMaster.h"

namespace contacttest {

inline constexpr const char* kNapNet = "[Net] server:8888";
inline constexpr const char* kPeerNet = "Tulgo Peer Network";

class RecordingNetwork : public NullNetwork {
  public:
    explicit RecordingNetwork(maintest::Log& log) : NullNetwork("Recording"), m_log(log) {}
    bool OwnsUser(std::string_view) override { return true; }
    void Whois(std::string_view network, std::string_view user) override {
        m_log.push_back("whois " + std::string(user));
        if (whoisAnswer) whoisAnswer(network, user);
    }
    void SendPrivateMessage(std::string_view network, std::string_view user,
                            std::string_view text) override {
        m_log.push_back("send " + std::string(user) + ": " + std::string(text));
        if (answer) answer(network, user);
    }
    void Ignore(std::string_view, std::string_view user) override {
        m_log.push_back("ignore " + std::string(user));
    }
    void Unignore(std::string_view, std::string_view user) override {
        m_log.push_back("unignore " + std::string(user));
    }
    // Called inside the send or the whois request, as a network that answers at once does.
    std::function<void(std::string_view network, std::string_view user)> answer;
    std::function<void(std::string_view network, std::string_view user)> whoisAnswer;

  private:
    maintest::Log& m_log;
};

// The recording prompts with something that happens while a box is open, as a network's answer
// may arrive then.
class AnsweringPrompts : public maintest::RecordingPrompts {
  public:
    ui::PromptAnswer Message(QWidget* parent, const std::string& title, const std::string& text,
                             ui::PromptIcon icon, ui::PromptButtons buttons) override {
        if (auto during = std::exchange(whileOpen, nullptr)) during();
        return RecordingPrompts::Message(parent, title, text, icon, buttons);
    }
    std::function<void()> whileOpen;
};

class ContactWndFixture : public maintest::MainWndFixture {
  protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        colors.ApplyDefaultScheme(1);
        services().colors = &colors;
        CWhoisWnd::Register();
        CSendMessageWnd::Register();
        CIgnoreWnd::Register();
        CAutoResponderWnd::Register();
        Open(true);
        services().networkManager = &networks;
        services().userLists = &lists;
        services().prompts = &prompts;
        network = static_cast<RecordingNetwork*>(networks.Networks().front().get());
    }
    void TearDown() override {
        MainWndFixture::TearDown();
        ChatPrompts() = CChatPrompts{};
        services().colors = nullptr;
        services().prompts = nullptr;
        services().userLists = nullptr;
        services().networkManager = nullptr;
    }

    template <class Window>
    Window* Find(const std::string& identity) const {
        for (CFloatWnd* w : main->FloatWnds())
            if (w->WindowName() == identity) return dynamic_cast<Window*>(w);
        return nullptr;
    }
    // Closed windows go when the loop runs.
    static void Settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> Logged(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }

    CColorMaster colors;
    CUserLists lists;
    CNetworkManager networks{
        {[this] { return std::unique_ptr<CNetwork>(new RecordingNetwork(log)); }}};
    RecordingNetwork* network = nullptr;
    AnsweringPrompts prompts;
};

}  // namespace contacttest
