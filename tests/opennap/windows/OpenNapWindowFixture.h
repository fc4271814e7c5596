/*
 * Lets a test drive the OpenNap windows and their network without a user or a live server.
 * WindowFixture owns the stubs and enters their addresses in the service table it gets from
 * NetFixture. Prompt answers and dialog actions are set before the step that needs them; the
 * recorded prompts and the dialog count are read back after it. A server line goes through the
 * delivery stub to the one window set there, if the server names match. The stubs have to outlive
 * the network, which the member order and the destructor see to.
 */
#pragma once
// The OpenNap windows offscreen against a real COpenNapNetwork: the loop and socket manager of
// NetFixture, the prompts answered from the test, the modal dialogs acted on as they come up,
// and a main window's deliveries that hand server lines to an open messages window.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opennap/OpenNapFixture.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"
#include "opennap/windows/OpenNapMessagesWnd.h"
#include "support/NullServices.h"
#include "ui/ColorMaster.h"
#include "ui/windows/Prompts.h"

namespace napwin {

// Answers the prompts from the test and records how each was asked ("what|title|text...").
class StubPrompts : public ui::IPrompts {
  public:
    ui::PromptAnswer Message(QWidget*, const std::string& title, const std::string& text,
                             ui::PromptIcon, ui::PromptButtons) override {
        // The answer is Ok whatever buttons were offered; icon and buttons are left out of the
        // record.
        asked.push_back("message|" + title + "|" + text);
        return ui::PromptAnswer::Ok;
    }
    std::optional<std::string> OpenFileName(QWidget*, const std::string& title,
                                            const std::string& folder,
                                            const std::string& filter) override {
        asked.push_back("open|" + title + "|" + folder + "|" + filter);
        return fileAnswer;
    }
    std::optional<std::string> SaveFileName(QWidget*, const std::string& title,
                                            const std::string& path,
                                            const std::string& filter) override {
        asked.push_back("save|" + title + "|" + path + "|" + filter);
        return fileAnswer;
    }
    std::optional<std::string> FolderName(QWidget*, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColor(QWidget*, uint32_t) override { return std::nullopt; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }

    // Shared by the open and save prompts and kept until the test changes it. Left empty, it
    // answers like a cancelled file prompt.
    std::optional<std::string> fileAnswer;
    std::vector<std::string> asked;
};

class StubIncomingFolder : public IIncomingFolder {
  public:
    std::string ReloadPath() override { return path; }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return path; }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}

    std::string path = "/music/in//";
};

// The main window's side: server lines go to the messages window of their server.
class LineDelivery : public NullMasterDelivery {
  public:
    void Deliver(const ServerMessage& m) override {
        // The QPointer turns null when the window is deleted, so a late line is dropped instead of
        // reaching a dead window. Lines of other servers are dropped too.
        if (window && window->ServerName() == m.server) window->AddServerLine(m.text);
    }
    QPointer<COpenNapMessagesWnd> window;
};

// Acts on modal dialogs as they come up, each with the next action; counts them.
class ModalActions {
  public:
    using Action = std::function<void(QDialog&)>;

    ModalActions() {
        // A modal dialog's exec() runs its own event loop, where this timer keeps firing. Actions
        // must therefore be queued before the call that opens the dialog, as that call doesn't
        // return until the dialog closes.
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    void Then(Action action) { m_actions.push_back(std::move(action)); }
    int shown = 0;

  private:
    void Poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The timer fires many times while one dialog is up, so the dialog handled last is
        // skipped. As a QPointer, m_handled is null once that dialog is destroyed, and a new one
        // at the same address still counts.
        if (!dialog || dialog == m_handled.data()) return;
        m_handled = dialog;
        ++shown;
        // With no action left the dialog is rejected, or its exec() would keep the test waiting.
        // With one action queued and two dialogs opened in turn, the second is rejected and shown
        // ends at 2.
        if (m_actions.empty()) {
            dialog->reject();
            return;
        }
        Action action = std::move(m_actions.front());
        m_actions.pop_front();
        action(*dialog);
    }

    QTimer m_timer;
    QPointer<QDialog> m_handled;
    std::deque<Action> m_actions;
};

class WindowFixture : public testsupport::NetFixture {
  public:
    WindowFixture() {
        colors.ApplyDefaultScheme(1);
        services().colors = &colors;
        services().prompts = &prompts;
        services().incomingFolder = &folder;
        services().masterDelivery = &delivery;
        services().transferManager = &transfers;
        services().userLists = &userLists;
    }
    ~WindowFixture() {
        // The network goes first, while the delivery and the other stubs are still alive for
        // anything it calls as it shuts down.
        network.reset();
        services().masterDelivery = nullptr;
    }

    static OpenNapServerRecord Record(const std::string& group, const std::string& address) {
        OpenNapServerRecord r;
        r.group = group;
        r.address = address;
        r.login = "tester";
        r.password = "secret";
        return r;
    }
    void Add(const std::string& group, const std::string& address) {
        network->AddServerRecord(Record(group, address));
    }
    // The group must exist, since the result of FindGroup is dereferenced unchecked; Addresses
    // gives an empty list for an unknown name.
    COpenNapGroup& Group(const std::string& name) { return *network->FindGroup(name); }
    // The addresses of a group's servers, in order.
    std::vector<std::string> Addresses(const std::string& group) {
        std::vector<std::string> out;
        if (COpenNapGroup* g = network->FindGroup(group))
            for (size_t i = 0; i < g->ServerCount(); ++i)
                out.push_back(g->Server(i).Record().address);
        return out;
    }

    platform::ManualClock clock;
    CColorMaster colors;
    StubPrompts prompts;
    StubIncomingFolder folder;
    LineDelivery delivery;
    NullTransferManager transfers;
    NullUserLists userLists;
    // Declared last, so it is built after the stubs but before the constructor body fills in the
    // services.
    std::unique_ptr<COpenNapNetwork> network = std::make_unique<COpenNapNetwork>();
};

}  // namespace napwin
