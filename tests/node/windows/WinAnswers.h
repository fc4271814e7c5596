#pragma once
// The questions of bin/tulgo_node_gui and their answers. Every prompt (ui::IPrompts: message
// boxes, file and folder choosers, colour and font dialogs; the Qt-free layers' message boxes
// come through them too), every modal dialog and every popup menu is a question: it is printed
// as it comes up, then waits, with the loop running, for "win answer" (an answer given before
// it is taken at once, answers in order). While a question waits the input runs again, so the
// answer can come; once it is answered, later lines wait until the work that asked is done.
// Where no answer can come (the node is not up yet or quits, the input ended, or the question
// came up inside a running command) a prompt counts as closed and a dialog as cancelled.
//
// Events: "prompt message BUTTONS TITLE TEXT" (BUTTONS ok, ok/cancel, yes/no, yes/no/cancel),
// "prompt open|save TITLE PATH FILTER", "prompt folder TITLE PATH", "prompt color RRGGBB",
// "prompt font FAMILY", "prompt dialog TITLE", "prompt menu NAME..." (its commands' names);
// "answered KIND ANSWER" once one is answered (a dialog: its result, 0 rejected, 1 accepted or a
// code of its own; "cancel" for a chooser or menu closed without a choice). The program's own
// modeless message boxes ask no answer: "box TITLE TEXT" as each comes up.
//
// The answer to a message box names a button (ok, cancel, yes, no); to a chooser it is the path,
// or "cancel"; to a dialog it names a button (as "win click" does), or "cancel", or it is a text
// put into the dialog's edit before its default button is pressed; to a menu it names a command.
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/Prompts.h"

class QEventLoop;
class QWidget;

namespace node {

class CNodeShell;

class CWinAnswers final : public QObject, public ui::IPrompts {
  public:
    CWinAnswers(CNodeShell& shell, std::function<void()> resumeInput,
                std::function<bool()> inputOpen);
    ~CWinAnswers() override;

    // From now on a question can wait (the input is read).
    void SetReady() { m_ready = true; }
    // "win answer": to the question that waits, else kept for the next one; an error text, or
    // "" when it was taken.
    std::string Answer(const std::string& text);
    // The node quits: every wait ends unanswered, and nothing waits from now on.
    void Close();
    // The modal dialog that waits for an answer, if any.
    QWidget* OpenDialog() const;
    // Some question is open (its asker is on the stack).
    bool Asking() const { return !m_open.empty(); }

    ui::PromptAnswer Message(QWidget* parent, const std::string& title, const std::string& text,
                             ui::PromptIcon icon, ui::PromptButtons buttons) override;
    std::optional<std::string> OpenFileName(QWidget* parent, const std::string& title,
                                            const std::string& folder,
                                            const std::string& filter) override;
    std::optional<std::string> SaveFileName(QWidget* parent, const std::string& title,
                                            const std::string& path,
                                            const std::string& filter) override;
    std::optional<std::string> FolderName(QWidget* parent, const std::string& title,
                                          const std::string& folder) override;
    std::optional<uint32_t> ChooseColor(QWidget* parent, uint32_t initial) override;
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Question {
        std::string kind;
        QPointer<QWidget> widget;    // a dialog or menu; none for a prompt
        QEventLoop* loop = nullptr;  // a prompt's wait
        std::optional<std::string> answer;
        bool answered = false;
        // The input was held by the work that asked, and runs while the question waits.
        bool released = false;
    };

    // Prints the prompt and waits for its answer; none when it was closed.
    std::optional<std::string> Ask(const std::vector<std::string>& fields);
    // The input runs while the question waits.
    void Release(Question& question);
    // The work that asked goes on; the input waits for it again.
    void Rehold(Question& question);
    void OnShown(QWidget* widget);
    void OnHidden(QWidget* widget);
    Question* Top();
    // Whether the answer fits the dialog or menu: an error text, or "".
    static std::string Check(QWidget* widget, const std::string& text);
    // Works the dialog or menu by the answer.
    static void Apply(QWidget* widget, const std::string& text);
    void ApplyLater(Question& question, const std::string& text);

    CNodeShell& m_shell;
    std::function<void()> m_resumeInput;
    std::function<bool()> m_inputOpen;
    std::deque<std::string> m_queued;
    // Innermost last; prompts live on the stack of their wait, dialogs and menus in m_widgets.
    std::vector<Question*> m_open;
    std::list<Question> m_widgets;
    bool m_ready = false;
    bool m_closed = false;
};

}  // namespace node
