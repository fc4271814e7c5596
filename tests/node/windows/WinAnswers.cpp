/*
 * Turns prompts, modal dialogs and popup menus into printed questions that text answers settle.
 * Prompt overrides pass their fields to Ask, which takes a queued answer or runs a nested loop
 * until Answer or Close quits it. Dialogs and menus come in through the application's event
 * filter, from Show to OnShown and from Hide to OnHidden; Check tests an answer for them and Apply
 * works it later from the loop. Both paths share m_queued and m_open, whose last entry is the
 * innermost question. Release lifts the shell's hold while a question waits, and Rehold must
 * restore it before the asking work goes on.
 */
#include "node/windows/WinAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "node/NodeShell.h"
#include "node/windows/WinControls.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/QtText.h"

namespace node {
namespace {

// Folds only A to Z, so the result does not depend on the locale, and other bytes, those of UTF-8
// text among them, pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsModalDialog(QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    return dialog && (dialog->isModal() || dialog->windowModality() != Qt::NonModal);
}

// The menu's commands, at its own level.
std::vector<QAction*> MenuCommands(QMenu& menu) {
    std::vector<QAction*> commands;
    // The printed names and the lookup of an answer both go through this filter, so separators,
    // hidden entries and entries that open a submenu are neither offered nor found.
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && !a->menu() && a->isVisible()) commands.push_back(a);
    return commands;
}

QAction* MenuCommand(QMenu& menu, const std::string& name) {
    const QString wanted = ui::ToQString(name);
    for (QAction* a : MenuCommands(menu)) {
        bool ok = false;
        // The id is compared as decimal text: data 105 answers to 105 but not to 0105, and 0
        // counts as no id.
        const uint32_t id = a->data().toUInt(&ok);
        if (a->objectName() == wanted || LowerCamel(a->text()) == wanted ||
            (ok && id != 0 && QString::number(id) == wanted))
            return a;
    }
    return nullptr;
}

// The dialog's edit that takes a text answer: the one with the focus, else the first shown.
QLineEdit* AnswerEdit(QDialog& dialog) {
    if (auto* focused = qobject_cast<QLineEdit*>(dialog.focusWidget())) return focused;
    // isVisibleTo asks whether the edit would show along with the dialog, so the dialog's own
    // visibility plays no part.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->isVisibleTo(&dialog) && edit->isEnabled() && !edit->isReadOnly()) return edit;
    return nullptr;
}

QPushButton* DefaultButton(QDialog& dialog) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisibleTo(&dialog)) return b;
    // Without a shown default button Apply accepts the dialog itself.
    return nullptr;
}

}  // namespace

CWinAnswers::CWinAnswers(CNodeShell& shell, std::function<void()> resumeInput,
                         std::function<bool()> inputOpen)
    : m_shell(shell), m_resumeInput(std::move(resumeInput)), m_inputOpen(std::move(inputOpen)) {
    // On the application object the filter sees the events of the widgets without a hook in each
    // dialog or menu.
    qApp->installEventFilter(this);
}

CWinAnswers::~CWinAnswers() {
    qApp->removeEventFilter(this);
}

// A prompt is known by its loop, a dialog or menu by its widget; an entry with neither has lost
// its QPointer's target and must not take an answer.
CWinAnswers::Question* CWinAnswers::Top() {
    // A dialog or menu deleted while it was open asks no more.
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [](const Question* q) { return !q->loop && !q->widget; }),
                 m_open.end());
    return m_open.empty() ? nullptr : m_open.back();
}

void CWinAnswers::Release(Question& question) {
    // Only a hold that is in place is lifted, and the flag records it, so Rehold takes back
    // exactly what was given up here.
    if (!m_shell.Held()) return;
    m_shell.Release();
    question.released = true;
    m_resumeInput();
}

void CWinAnswers::Rehold(Question& question) {
    // Answering and hiding the same dialog both lead here; the flag makes the second call do
    // nothing, so the shell is held once.
    if (!question.released) return;
    question.released = false;
    m_shell.Hold();
}

std::string CWinAnswers::Answer(const std::string& text) {
    Question* top = Top();
    // With nothing open the text counts as taken and goes to the back of the queue, which Ask and
    // OnShown use from the front.
    if (!top) {
        m_queued.push_back(text);
        return "";
    }
    if (top->loop) {
        top->answer = text;
        top->answered = true;
        // The hold is back before the loop ends, so the input already waits when Ask returns to
        // the work that asked.
        Rehold(*top);
        top->loop->quit();
        return "";
    }
    // A refused answer changes nothing: the question stays open and goes on waiting.
    if (std::string error = Check(top->widget, text); !error.empty()) return error;
    ApplyLater(*top, text);
    return "";
}

void CWinAnswers::ApplyLater(Question& question, const std::string& text) {
    // The answer is expected to close it: the input waits for the work that asked.
    Rehold(question);
    // By the time the timer fires the widget and its Question may be gone, so the lambda keeps a
    // QPointer and looks the question up again by widget.
    QPointer<QWidget> widget = question.widget;
    // Worked from the loop, so a question its buttons ask can wait for its own answer.
    QTimer::singleShot(0, this, [this, widget, text] {
        if (!widget) return;
        Apply(widget, text);
        // Still open (its OK refused the input): it waits again.
        for (Question& q : m_widgets)
            if (q.widget == widget && widget->isVisible()) Release(q);
    });
}

void CWinAnswers::Close() {
    // Set before the loops are told to quit, so a prompt asked while they unwind ends at once
    // instead of starting another wait.
    m_closed = true;
    m_queued.clear();
    for (Question* q : m_open) {
        if (q->loop) {
            q->loop->quit();
        } else if (auto* menu = qobject_cast<QMenu*>(q->widget.data())) {
            menu->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(q->widget.data())) {
            dialog->reject();
        }
    }
}

QWidget* CWinAnswers::OpenDialog() const {
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
        if (qobject_cast<QDialog*>((*it)->widget.data())) return (*it)->widget;
    return nullptr;
}

// The fields are "prompt", the kind and the kind's own details, so at least two entries are
// needed.
std::optional<std::string> CWinAnswers::Ask(const std::vector<std::string>& fields) {
    m_shell.Print(fields);
    const std::string& kind = fields[1];
    auto done = [&](const std::optional<std::string>& answer) {
        m_shell.Print({"answered", kind, answer ? *answer : "cancel"});
        // The word cancel and a missing answer reach the caller alike, as none.
        if (answer && *answer == "cancel") return std::optional<std::string>();
        return answer;
    };
    // A queued answer is used before the tests below, so it serves even where waiting is not
    // possible.
    if (!m_queued.empty()) {
        std::string answer = m_queued.front();
        m_queued.pop_front();
        return done(answer);
    }
    if (!m_ready || m_closed || !m_inputOpen() || m_shell.InCommand()) return done(std::nullopt);
    QEventLoop loop;
    // The question lives in this frame and m_open holds only its address, so the entry must be
    // gone before the return.
    Question question;
    question.kind = kind;
    question.loop = &loop;
    m_open.push_back(&question);
    Release(question);
    // Another question may have been opened during the wait, so the entry is then found by address
    // and not taken as the last one.
    loop.exec();
    m_open.erase(std::find(m_open.begin(), m_open.end(), &question));
    return done(question.answer);
}

ui::PromptAnswer CWinAnswers::Message(QWidget*, const std::string& title, const std::string& text,
                                      ui::PromptIcon, ui::PromptButtons buttons) {
    std::vector<std::pair<std::string, ui::PromptAnswer>> choices;
    switch (buttons) {
        case ui::PromptButtons::Ok:
            choices = {{"ok", ui::PromptAnswer::Ok}};
            break;
        case ui::PromptButtons::OkCancel:
            choices = {{"ok", ui::PromptAnswer::Ok}, {"cancel", ui::PromptAnswer::Cancel}};
            break;
        case ui::PromptButtons::YesNo:
        // The prompt prints the same names for both forms; the default shows only in the buttons
        // value handed to ClosedAnswer.
        case ui::PromptButtons::YesNoDefaultNo:
            choices = {{"yes", ui::PromptAnswer::Yes}, {"no", ui::PromptAnswer::No}};
            break;
        case ui::PromptButtons::YesNoCancel:
            choices = {{"yes", ui::PromptAnswer::Yes},
                       {"no", ui::PromptAnswer::No},
                       {"cancel", ui::PromptAnswer::Cancel}};
            break;
    }
    std::string names;
    // For three buttons the text grows from yes to yes/no to yes/no/cancel.
    for (const auto& [name, answer] : choices) names += (names.empty() ? "" : "/") + name;
    const std::optional<std::string> answer = Ask({"prompt", "message", names, title, text});
    // An exact "cancel" arrives here as none, since Ask converts it; only another spelling such as
    // "Cancel" gets as far as the loop below.
    if (!answer) return ClosedAnswer(buttons);
    for (const auto& [name, value] : choices)
        if (Lower(*answer) == name) return value;
    // An answer that names no button of the box closes it.
    return ClosedAnswer(buttons);
}

std::optional<std::string> CWinAnswers::OpenFileName(QWidget*, const std::string& title,
                                                     const std::string& folder,
                                                     const std::string& filter) {
    return Ask({"prompt", "open", title, folder, filter});
}

std::optional<std::string> CWinAnswers::SaveFileName(QWidget*, const std::string& title,
                                                     const std::string& path,
                                                     const std::string& filter) {
    return Ask({"prompt", "save", title, path, filter});
}

std::optional<std::string> CWinAnswers::FolderName(QWidget*, const std::string& title,
                                                   const std::string& folder) {
    return Ask({"prompt", "folder", title, folder});
}

std::optional<uint32_t> CWinAnswers::ChooseColor(QWidget*, uint32_t initial) {
    char rgb[8];
    // The low byte of the value is red while the text puts red first: 0x332211 is printed as
    // 112233.
    std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", initial & 0xFF, (initial >> 8) & 0xFF,
                  (initial >> 16) & 0xFF);
    const std::optional<std::string> answer = Ask({"prompt", "color", rgb});
    uint64_t value = 0;
    // All six digits are required: 00FF00 is a colour, FF00 counts as no choice.
    if (!answer || answer->size() != 6 || !ParseUnsigned(*answer, 16, 0xFFFFFF, value))
        return std::nullopt;
    const auto v = static_cast<uint32_t>(value);
    // Swaps red and blue back: 112233 gives 0x11, 0x2200 and 0x330000, together 0x332211.
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

std::optional<QFont> CWinAnswers::ChooseFont(QWidget*, const QFont& initial) {
    const std::optional<std::string> answer =
        Ask({"prompt", "font", ui::ToBytes(initial.family())});
    if (!answer) return std::nullopt;
    QFont font = initial;
    // A text that fromString rejects is taken as a family name, and the other attributes stay as
    // in the initial font.
    if (!font.fromString(ui::ToQString(*answer))) font.setFamily(ui::ToQString(*answer));
    return font;
}

std::string CWinAnswers::Check(QWidget* widget, const std::string& text) {
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        if (text == "cancel" || MenuCommand(*menu, text)) return "";
        return "no such command";
    }
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (!dialog) return "nothing to answer";
    // A dialog with a usable edit takes whatever text comes, so a misspelt button name is not
    // refused there but typed in.
    if (text == "cancel" || FindTarget(dialog, text).Found() || AnswerEdit(*dialog)) return "";
    return "no such button";
}

void CWinAnswers::Apply(QWidget* widget, const std::string& text) {
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        QAction* command = text == "cancel" ? nullptr : MenuCommand(*menu, text);
        if (!command) {
            menu->close();
            return;
        }
        // Chosen as the keyboard chooses, so the menu's own loop returns the command.
        menu->setActiveAction(command);
        // Return chooses the active action, which therefore has to be set first.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (!dialog) return;
    // Buttons come first: one that answers to cancel is clicked rather than the dialog rejected,
    // and a text equal to a button's name never reaches the edit.
    if (WinTarget button = FindTarget(dialog, text); button.Found()) {
        button.Click();
        return;
    }
    if (text == "cancel") {
        dialog->reject();
        return;
    }
    if (QLineEdit* edit = AnswerEdit(*dialog)) {
        edit->setText(ui::ToQString(text));
        // Pressing the button lets the dialog judge the text itself and perhaps stay open, in
        // which case ApplyLater releases the input again.
        if (QPushButton* ok = DefaultButton(*dialog)) {
            ok->click();
        } else {
            dialog->accept();
        }
    }
}

void CWinAnswers::OnShown(QWidget* widget) {
    // A widget shown again while it is still listed is the same question and is not printed twice.
    for (const Question& q : m_widgets)
        if (q.widget == widget) return;
    // A list keeps its elements in place, so the address put into m_open stays valid as other
    // entries come and go.
    Question& question = m_widgets.emplace_back();
    question.widget = widget;
    std::vector<std::string> fields = {"prompt"};
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        question.kind = "menu";
        fields.push_back("menu");
        for (QAction* a : MenuCommands(*menu))
            fields.push_back(
                ui::ToBytes(a->objectName().isEmpty() ? LowerCamel(a->text()) : a->objectName()));
    } else {
        question.kind = "dialog";
        fields.push_back("dialog");
        fields.push_back(ui::ToBytes(widget->windowTitle()));
    }
    m_open.push_back(&question);
    m_shell.Print(fields);
    if (!m_queued.empty()) {
        std::string answer = m_queued.front();
        m_queued.pop_front();
        // The text was queued before its question was known, so it is only now tested against the
        // widget.
        if (Check(widget, answer).empty()) {
            ApplyLater(question, answer);
            return;
        }
        // Not an answer to this one: it stays for the next question.
        m_queued.push_front(std::move(answer));
    }
    if (!m_ready || m_closed || m_shell.InCommand()) {
        // Nobody can answer it: it goes as if cancelled.
        QPointer<QWidget> w = widget;
        // The widget is still being shown at this point, so it is closed from the loop and not
        // from inside its Show event.
        QTimer::singleShot(0, this, [w] {
            if (w) Apply(w, "cancel");
        });
        return;
    }
    Release(question);
}

void CWinAnswers::OnHidden(QWidget* widget) {
    for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
        if (it->widget != widget) continue;
        // A widget may also close without a text answer, so the hold is taken back here too.
        Rehold(*it);
        std::string result = "cancel";
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            result = std::to_string(dialog->result());
        else if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->activeAction())
            result = ui::ToBytes(LowerCamel(menu->activeAction()->text()));
        m_shell.Print({"answered", it->kind, result});
        // The pointer has to leave m_open before the list entry it points to is destroyed.
        m_open.erase(std::remove(m_open.begin(), m_open.end(), &*it), m_open.end());
        m_widgets.erase(it);
        return;
    }
}

// The result is false on each path, so the widgets still handle the watched events themselves.
bool CWinAnswers::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow()) return false;
    // The program's own modeless boxes ask nothing of the input: they are only told.
    if (auto* box = qobject_cast<CMessageBoxWnd*>(widget); box && event->type() == QEvent::Show)
        m_shell.Print({"box", ui::ToBytes(box->windowTitle()), box->Text()});
    const bool question =
        IsModalDialog(widget) || (qobject_cast<QMenu*>(widget) && widget->isWindow());
    if (!question) return false;
    if (event->type() == QEvent::Show) {
        OnShown(widget);
    } else {
        OnHidden(widget);
    }
    return false;
}

}  // namespace node
