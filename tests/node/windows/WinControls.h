#pragma once
// How the "win" commands find and work the controls of a window: a control or menu command is
// named by its object name, which is its first caption in lower camel case ("Export .KTZ" is
// exportKtz); one that has none is found by its caption's name as it stands, or by its command
// id. Lists are read and selected row by row whatever their widget.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace node {

// "Export .KTZ" -> "exportKtz": the letters and digits of each word, the first word in lower
// case, every further one capitalised; '&' mnemonics are dropped.
QString LowerCamel(const QString& caption);

// What a name found in a window: a button (or check box, radio button), or a menu command.
struct WinTarget {
    QPointer<QWidget> button;
    QPointer<QAction> action;
    bool Found() const { return button || action; }
    bool Enabled() const;
    // Presses the button or triggers the command.
    void Click() const;
};

// The control or command of that name (or command id) in the window and its children: object
// names first, then captions.
WinTarget FindTarget(QWidget* window, const std::string& name);
// The edit of that object name: a line edit, an editable combo box's, or a field of several
// lines.
QWidget* FindEdit(QWidget* window, const std::string& name);
// The widget of that object name.
QWidget* FindNamed(QWidget* window, const std::string& name);

// Puts the text into the edit as typed (the edit's length limit holds), then presses Enter; a
// field of several lines takes the text as its one line and loses the focus.
void TypeInto(QWidget* edit, const std::string& text);

// The rows of a list widget, each as its cells: a chat view's lines (colour code, text), an
// item view's rows (a tree's depth first, every branch expanded), a list view's rows as shown
// (the depth, then each column's cell text without its alignment and colour codes), a read-only
// text field's text as one row. None for a widget that is no list.
std::optional<std::vector<std::vector<std::string>>> DumpList(QWidget* list);
// Selects exactly these rows (in DumpList's order; none: all); an error text, or "".
std::string SelectRows(QWidget* list, const std::optional<std::vector<size_t>>& rows);

// The command of that name (its entry's text in lower camel case, or its id) in the context
// menu a list view in the window builds for its selection, with the list; none when no list
// offers one.
struct ListCommand {
    QPointer<QWidget> list;
    uint32_t id = 0;
};
std::optional<ListCommand> FindListCommand(QWidget* window, const std::string& name);
// Runs the command on the list as a choice from its menu does.
void RunListCommand(const ListCommand& command);

}  // namespace node
