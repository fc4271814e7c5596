/*
 * Provides a chat area, a docked panel and a floating window that each hold one, and a main window
 * that acts as their host. A line typed into the input goes through Say into the view, with
 * control codes that choose the colours set up in the constructor. The main window registers
 * itself in services().masterWnd while it lives and answers the framework's calls about dock area,
 * stacking and removal. Its lists hold plain pointers that the code creating the windows must
 * fill, because nothing here adds to them.
 */
#pragma once
// Small windows built on the framework, for the demo program and for a look at a grab.
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowUtil.h"

namespace demo {

// A chat view over an input line, the way the chat windows place them.
struct ChatArea {
    explicit ChatArea(QWidget* owner, const std::string& colorPrefix) : view(owner), input(owner) {
        view.setFont(ui::ProgramLargeFont());
        // The default serves twice: as the fallback passed to GetColor, and as the result when no
        // colour service is set.
        const auto color = [&](const char* role, uint32_t def) {
            return services().colors ? services().colors->GetColor(colorPrefix + role, def) : def;
        };
        view.SetBackgroundColor(color("_RightBackground", 0x000000));
        // The indices match the byte that follows \x03 in the text: Say writes \x03\x01 before the
        // user name and \x03\x04 before the message.
        view.Colors()[4] = color("_MessageText", 0xFFFFFF);
        view.Colors()[1] = color("_MessageUserName", 0x00FFFF);
        view.Colors()[2] = color("_JoinText", 0x00FF80);
        view.Colors()[3] = color("_ActionText", 0xFF00FF);
        view.show();
        input.show();
        // The lambda keeps a pointer to this ChatArea, so the object must stay at its address; as
        // a member of its owner it does.
        QObject::connect(&input, &CChatInputEdit::Ok, owner, [this] {
            const std::string line = ui::ToBytes(input.text());
            // Cleared before the check, so the input is emptied whether or not the line is sent.
            input.clear();
            if (line.empty()) return;
            Say("me", line);
        });
    }

    void Say(const std::string& user, const std::string& text) {
        view.AppendText("\x03\x01<" + user + ">\x03\x04 " + text + "\r\n");
    }

    // Lays out from the bottom up: the reserve, the input at its preferred height, a gap of 2,
    // then the view. With height 300, no reserve and an input 24 high, the input starts at 276 and
    // the view is 274 high. The clamps keep a very small window from giving negative sizes.
    void Place(int width, int height, int bottomReserve) {
        const int inputHeight = input.sizeHint().height();
        const int inputTop = std::max(0, height - bottomReserve - inputHeight);
        view.setGeometry(0, 0, width, std::max(0, inputTop - 2));
        input.setGeometry(0, inputTop, width, inputHeight);
    }

    CChatView view;
    CChatInputEdit input;
};

class ChatPanel : public CDockWnd {
  public:
    ChatPanel() : CDockWnd("ChannelWnd"), chat(this, "ChannelWnd") {
        QObject::connect(&chat.view, &CChatView::ParentMessage, this,
                         [this](const QByteArray& name, std::optional<QPoint>) {
                             status = "User: " + name.toStdString();
                             InvalidateStatusStrip();
                         });
    }

    std::string status = "Joined #demo";
    ChatArea chat;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        CDockWnd::resizeEvent(event);
        // Keeps the strip's height free at the bottom, where paintEvent draws the status text; the
        // child widgets would cover it otherwise.
        chat.Place(width(), height(), kStripHeight);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        EraseStrip(painter);
        PaintStatusStrip(painter, status);
    }
};

class ChatWindow : public CFloatWnd {
  public:
    ChatWindow() : CFloatWnd("PrivateChatWnd"), chat(this, "PrivateChatWnd") {
        SetDefaultSize(420, 300);
    }
    ChatArea chat;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        CFloatWnd::resizeEvent(event);
        chat.Place(width(), height(), 0);
    }
};

// A main window of the simplest kind: a bar of tab buttons over the panel area.
class MainWindow : public QWidget, public IMasterWndHost {
  public:
    static constexpr int kBarHeight = 26;

    MainWindow() {
        setWindowTitle("Tulgo framework demo");
        resize(640, 420);
        services().masterWnd = this;
    }
    // The body runs before the vectors are destroyed and before QWidget deletes any remaining
    // children, so code that asks services() for the host during that phase finds null, not a
    // half-destroyed window.
    ~MainWindow() override {
        services().masterWnd = nullptr;
        g_appClosing = true;
    }

    // The idle pass of the main window: saves moved placements.
    void LayoutPass() {
        for (CDockWnd* panel : panels) panel->SaveLayout();
        for (CFloatWnd* window : windows) window->OnTick();
    }

    QWidget* Widget() override { return this; }
    // The same rectangle for every panel, so docked panels lie on top of each other and
    // ShowTopPanel decides which one is seen. At 640 by 420 it is (0, 26) with a size of 640 by
    // 394.
    QRect GetDockRect(CDockWnd*) override {
        return QRect(0, kBarHeight, width(), height() - kBarHeight);
    }
    void OnPanelActivated(CDockWnd* panel) override {
        if (panel->IsDocked()) ShowTopPanel();
        update();
    }
    void ShowTopPanel() override {
        bool first = true;
        // Qt keeps child widgets in stacking order with the topmost last, so the reverse walk
        // meets the top docked panel first, shows it and hides the others. Floating panels are
        // windows of their own and are skipped.
        const QObjectList kids = children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            auto* child = qobject_cast<CDockWnd*>(*it);
            if (!child || child->isWindow()) continue;
            child->setVisible(first);
            first = false;
        }
        update();
    }
    // Takes the pointer off the list without deleting the panel; one that is not listed changes
    // nothing.
    void RemovePanel(CDockWnd* panel) override {
        panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
    }
    void RemoveFloatWnd(CFloatWnd* window) override {
        windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
        update();
    }
    void BringToTop() override { raise(); }
    void Invalidate(bool) override { update(); }

    std::vector<CDockWnd*> panels;
    std::vector<CFloatWnd*> windows;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (CDockWnd* panel : panels) {
            // No layout manager is involved, so docked panels must be given their new rectangle by
            // hand; floating ones keep theirs.
            if (panel->IsDocked()) panel->setGeometry(GetDockRect(panel));
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
        painter.setFont(ui::ProgramNormalFont());
        // Tabs are 120 wide and start every 124 pixels, at 2, 126, 250 and so on. Floating windows
        // continue the row after the panels, and state 1, the sunken look, marks a docked panel or
        // an active window.
        int x = 2;
        for (CDockWnd* panel : panels) {
            DrawTabButton(painter, x, 2, 120, 21, ui::ToBytes(panel->windowTitle()), nullptr,
                          panel->IsDocked() ? 1 : 0, true);
            x += 124;
        }
        for (CFloatWnd* window : windows) {
            DrawTabButton(painter, x, 2, 120, 21, ui::ToBytes(window->windowTitle()), nullptr,
                          window->IsActive() ? 1 : 0, true);
            x += 124;
        }
    }
};

}  // namespace demo
