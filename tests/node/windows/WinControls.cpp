/*
 * Turns a name given as text into something to work or read in a live Qt window. A recursive walk
 * gathers the widgets and menu actions below a window, and the lookups pick from that harvest by
 * object name, command id or caption. What they return is held in QPointers, so work that runs
 * later on a destroyed control does nothing. Lists are flattened into rows of cells whatever their
 * widget, and selection counts rows in the same order as the dump, so a row number read from one
 * can be passed to the other. A list view's menu commands are built from its current selection, so
 * rows have to be selected before such a command is looked up.
 */
#include "node/windows/WinControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeView>
#include <functional>

#include "core/ItemPtr.h"
#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "node/NodeShell.h"
#include "ui/ChatBuffer.h"
#include "ui/ColouredText.h"
#include "ui/ListViewIds.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListView.h"

namespace node {
namespace {

// The widgets of a window and the commands of its menus, without going into other windows
// (a floating window whose parent is this one is a window of its own).
void Collect(QWidget* widget, QWidget* window, std::vector<QWidget*>& widgets,
             std::vector<QAction*>& actions) {
    // An action both attached to a widget and owned by it is collected twice; this is harmless,
    // because the lookup stops at its first match.
    for (QAction* action : widget->actions()) actions.push_back(action);
    for (QObject* child : widget->children()) {
        // Menus are tested before the window check below: a QMenu is a popup window itself, so
        // that check would drop it together with its commands. The menu itself isn't listed as a
        // widget, only what it holds.
        if (auto* menu = qobject_cast<QMenu*>(child)) {
            Collect(menu, window, widgets, actions);
            continue;
        }
        if (auto* action = qobject_cast<QAction*>(child)) {
            actions.push_back(action);
            continue;
        }
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || (w->isWindow() && w != window)) continue;
        widgets.push_back(w);
        Collect(w, window, widgets, actions);
    }
}

// The two properties win over an action's data. An unset property converts with ok false and falls
// through, while a property holding 0 counts as an id; for action data 0 means no id.
std::optional<uint32_t> CommandId(const QObject* object) {
    for (const char* property : {"commandId", "controlId"}) {
        bool ok = false;
        const uint32_t id = object->property(property).toUInt(&ok);
        if (ok) return id;
    }
    if (const auto* action = qobject_cast<const QAction*>(object)) {
        bool ok = false;
        const uint32_t id = action->data().toUInt(&ok);
        if (ok && id != 0) return id;
    }
    return std::nullopt;
}

QString Caption(const QObject* object) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text();
    if (const auto* action = qobject_cast<const QAction*>(object)) return action->text();
    return {};
}

// Separators and the titles of submenus can't be run. The entries inside a submenu are still
// found, since the walk collects them from the submenu itself.
bool IsCommand(const QAction* action) {
    return !action->isSeparator() && !action->menu();
}

}  // namespace

QString LowerCamel(const QString& caption) {
    QString out;
    bool wordStart = true;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption[i];
        // A mnemonic mark is skipped without starting a new word, so "E&xit" gives "exit" and not
        // "eXit". In "Drag&&Drop" the first '&' reaches the test below and ends the word, the
        // second is skipped, and the result is "dragDrop".
        if (c == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
        if (!c.isLetterOrNumber()) {
            wordStart = true;
            continue;
        }
        if (out.isEmpty()) {
            // The first letter kept is lowered even though wordStart is true. "Save As..." runs
            // s-a-v-e, the space sets wordStart, then A-s, and the dots add nothing: "saveAs".
            out += c.toLower();
        } else {
            out += wordStart ? c.toUpper() : c.toLower();
        }
        wordStart = false;
    }
    return out;
}

// False as well when nothing was found or when the target has been destroyed since, as both
// pointers are then null.
bool WinTarget::Enabled() const {
    if (button) return button->isEnabled();
    return action && action->isEnabled();
}

void WinTarget::Click() const {
    // A disabled button ignores click(), so a caller that wants to report this has to ask
    // Enabled() first.
    if (auto* b = qobject_cast<QAbstractButton*>(button.data())) {
        b->click();
    } else if (action) {
        action->trigger();
    }
}

WinTarget FindTarget(QWidget* window, const std::string& name) {
    WinTarget found;
    if (!window) return found;
    std::vector<QWidget*> widgets;
    std::vector<QAction*> actions;
    Collect(window, window, widgets, actions);
    std::vector<QObject*> candidates;
    // Shown controls before hidden ones, buttons before menu commands.
    for (bool shown : {true, false}) {
        // isVisibleTo asks whether the button would show if the window did, so the order holds
        // even while the window itself is hidden. A button on a page not in front comes after the
        // shown ones but can still be found.
        for (QWidget* w : widgets)
            if (qobject_cast<QAbstractButton*>(w) && w->isVisibleTo(window) == shown)
                candidates.push_back(w);
    }
    for (QAction* a : actions)
        if (IsCommand(a)) candidates.push_back(a);

    const QString wanted = ui::ToQString(name);
    uint64_t id = 0;
    const bool numeric = ParseUnsigned(name, 10, UINT32_MAX, id);
    // The passes go from the most to the least exact: object name, command id, caption. Captions
    // count only for objects without a name, so a named control can't be reached by a caption that
    // has changed since.
    const std::vector<std::function<bool(QObject*)>> passes = {
        [&](QObject* o) { return o->objectName() == wanted; },
        [&](QObject* o) {
            const std::optional<uint32_t> own = CommandId(o);
            return numeric && own && *own == id;
        },
        [&](QObject* o) { return o->objectName().isEmpty() && LowerCamel(Caption(o)) == wanted; },
    };
    // The pass is the outer loop, so a better kind of match beats a better place in the list: a
    // hidden button with the wanted object name wins over a shown, unnamed one whose caption gives
    // the same name.
    for (const auto& matches : passes) {
        for (QObject* o : candidates) {
            if (!matches(o)) continue;
            if (auto* a = qobject_cast<QAction*>(o)) {
                found.action = a;
            } else {
                found.button = qobject_cast<QWidget*>(o);
            }
            return found;
        }
    }
    return found;
}

// The first shown widget of that name wins; failing that, the first hidden one. The window itself
// isn't a candidate, as only its descendants are collected.
QWidget* FindNamed(QWidget* window, const std::string& name) {
    if (!window) return nullptr;
    std::vector<QWidget*> widgets;
    std::vector<QAction*> actions;
    Collect(window, window, widgets, actions);
    const QString wanted = ui::ToQString(name);
    QWidget* hidden = nullptr;
    for (QWidget* w : widgets) {
        if (w->objectName() != wanted) continue;
        if (w->isVisibleTo(window)) return w;
        if (!hidden) hidden = w;
    }
    return hidden;
}

QWidget* FindEdit(QWidget* window, const std::string& name) {
    QWidget* w = FindNamed(window, name);
    // A combo box that isn't editable has no line edit, so the result is null, as it is for a name
    // that isn't found or belongs to another kind of widget.
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
    if (auto* lines = qobject_cast<QPlainTextEdit*>(w)) return lines;
    return qobject_cast<QLineEdit*>(w);
}

void TypeInto(QWidget* edit, const std::string& text) {
    if (auto* lines = qobject_cast<QPlainTextEdit*>(edit)) {
        // A field of several lines takes the text as its one line, and is left.
        lines->setFocus();
        lines->setPlainText(ui::ToQString(text));
        // The event is sent by hand so that whatever the field does on losing the focus runs
        // before this returns. The application's focus widget doesn't change through it.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(lines, &out);
        return;
    }
    auto* line = qobject_cast<QLineEdit*>(edit);
    if (!line) return;
    line->setFocus();
    // insert() puts text at the cursor, so the old content has to go first. It also applies the
    // edit's length limit and validator to the result.
    line->clear();
    line->insert(ui::ToQString(text));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(line, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(line, &release);
}

namespace {

// A chat view's appended lines: the colour code in effect at each line's start and its text
// without colour codes; a wrapped line is one line.
std::vector<std::vector<std::string>> DumpChat(const CChatView& view) {
    std::vector<std::vector<std::string>> rows;
    // The selection is the one way to read the text: a copy is read, the view keeps its own.
    ui::ChatBuffer buffer = view.Buffer();
    for (size_t i = 0; i < buffer.LineCount();) {
        const uint64_t block = buffer.LineAt(i).block;
        size_t last = i;
        while (last + 1 < buffer.LineCount() && buffer.LineAt(last + 1).block == block) ++last;
        const ui::ChatBuffer::Line& first = buffer.LineAt(i);
        const ui::ChatBuffer::Line& end = buffer.LineAt(last);
        // The colour of its first character: a code pair at the start makes a run of its own.
        uint8_t color = first.startColor;
        // Empty segments only pass on their colour; the first one with characters settles it. A
        // line with no characters ends with the colour of its last segment.
        for (const ui::ChatBuffer::Segment& segment : buffer.Segments(i)) {
            color = segment.color;
            if (segment.chars > 0) break;
        }
        buffer.SetSelection(first.start, end.start + end.length);
        rows.push_back({std::to_string(color), buffer.SelectedText()});
        i = last + 1;
    }
    return rows;
}

// An item view's rows in display order, every branch included.
std::vector<QModelIndex> ItemRows(QAbstractItemView& view) {
    std::vector<QModelIndex> rows;
    QAbstractItemModel* model = view.model();
    if (!model) return rows;
    // A std::function because the lambda calls itself. A parent is added before its children,
    // which gives the depth-first order that row numbers rely on; only column 0 stands for a row.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            rows.push_back(index);
            walk(index);
        }
    };
    walk(view.rootIndex());
    return rows;
}

// A list view's rows as it shows them.
std::vector<std::vector<std::string>> DumpListView(CStdListView& view) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < view.ItemCount(); ++i) {
        ItemPtr<IObject> row;
        uint32_t level = 0;
        uint32_t bits = 0;
        int32_t at = i;
        // A row that can't be fetched ends the dump, and the rows read so far are returned.
        if (view.Rows().GetRow(&at, row.Out(), &level, &bits) < 0) break;
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
        std::vector<std::string> cells = {std::to_string(level)};
        for (int c = 0; c < view.Columns().ColumnCount(); ++c) {
            // Cells follow the displayed order of the columns, not the order of their ids.
            const uint32_t id = view.Columns().DisplayIds()[c];
            std::string text;
            uint32_t value = 0;
            // The mark column is read only as a number. Other columns try text first, then a
            // number; when neither is there the cell stays empty, so each row keeps the same
            // number of cells.
            if (id == kMarkColumnId) {
                if (props && props->GetValue(PROP_MARK, &value) >= 0) text = std::to_string(value);
            } else if (props && props->GetText(id, &text) >= 0) {
                text = PlainCellText(text);
            } else if (props && props->GetValue(id, &value) >= 0) {
                text = std::to_string(value);
            } else {
                text.clear();
            }
            cells.push_back(std::move(text));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The entry of that name or id in a menu and its submenus.
std::optional<uint32_t> MenuCommandNamed(const CMenuModel& menu, const std::string& name) {
    const QString wanted = ui::ToQString(name);
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        if (e.popup) {
            // A submenu is searched where it stands, so a match inside it comes before later
            // entries of the outer menu. Its own title is not compared.
            if (auto found = MenuCommandNamed(*e.popup, name)) return found;
            continue;
        }
        // Greyed entries are passed over, so a command the selection doesn't allow is reported as
        // not found.
        if (e.separator || e.id == 0 || (e.flags & CMenuModel::kGrey)) continue;
        if (LowerCamel(ui::ToQString(e.text)) == wanted || std::to_string(e.id) == name)
            return e.id;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ListCommand> FindListCommand(QWidget* window, const std::string& name) {
    if (!window) return std::nullopt;
    for (CStdListView* view : window->findChildren<CStdListView*>()) {
        if (!view->isVisibleTo(window)) continue;
        const CMenuModel menu = view->ContextMenu();
        if (auto id = MenuCommandNamed(menu, name)) return ListCommand{view, *id};
    }
    return std::nullopt;
}

void RunListCommand(const ListCommand& command) {
    if (auto* view = qobject_cast<CStdListView*>(command.list.data())) view->OnCommand(command.id);
}

std::optional<std::vector<std::vector<std::string>>> DumpList(QWidget* list) {
    if (auto* chat = qobject_cast<CChatView*>(list)) return DumpChat(*chat);
    if (auto* line = qobject_cast<QLineEdit*>(list); line && line->isReadOnly())
        return std::vector<std::vector<std::string>>{{ui::ToBytes(line->text())}};
    if (auto* field = qobject_cast<QPlainTextEdit*>(list); field && field->isReadOnly())
        return std::vector<std::vector<std::string>>{{ui::ToBytes(field->toPlainText())}};
    if (auto* listView = qobject_cast<CStdListView*>(list)) return DumpListView(*listView);
    auto* view = qobject_cast<QAbstractItemView*>(list);
    if (!view) return std::nullopt;
    // The walk reads the model, so row numbers don't depend on which branches are open. The
    // expansion is a visible change to the tree and remains after the dump.
    if (auto* tree = qobject_cast<QTreeView*>(view)) tree->expandAll();
    std::vector<std::vector<std::string>> rows;
    // May be null; ItemRows then returns no rows and the loop that uses it doesn't run.
    QAbstractItemModel* model = view->model();
    for (const QModelIndex& index : ItemRows(*view)) {
        std::vector<std::string> cells;
        // The column count is asked per parent, so rows at different depths may have different
        // numbers of cells.
        for (int c = 0; c < model->columnCount(index.parent()); ++c)
            cells.push_back(
                ui::ToBytes(model->index(index.row(), c, index.parent()).data().toString()));
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string SelectRows(QWidget* list, const std::optional<std::vector<size_t>>& rows) {
    if (auto* listView = qobject_cast<CStdListView*>(list)) {
        if (rows) {
            // All numbers are checked before any state changes, so a bad one leaves the old
            // selection as it was.
            for (size_t r : *rows)
                if (r >= static_cast<size_t>(listView->ItemCount()))
                    return "no row " + std::to_string(r);
        }
        // Index -1 addresses all rows at once: they are cleared when certain rows are wanted, or
        // selected when no row list was given. An empty row list therefore just clears the
        // selection.
        listView->SetItemState(-1, rows ? 0 : kRowSelected, kRowSelected);
        if (rows) {
            for (size_t r : *rows)
                listView->SetItemState(static_cast<int>(r), kRowSelected, kRowSelected);
        }
        listView->viewport()->update();
        return "";
    }
    auto* view = qobject_cast<QAbstractItemView*>(list);
    if (!view || !view->selectionModel()) return "no selection in this list";
    const std::vector<QModelIndex> all = ItemRows(*view);
    QItemSelection selection;
    if (!rows) {
        for (const QModelIndex& index : all) selection.select(index, index);
    } else {
        // The selection is only being built up here, so returning on a bad row leaves the view
        // untouched.
        for (size_t r : *rows) {
            if (r >= all.size()) return "no row " + std::to_string(r);
            selection.select(all[r], all[r]);
        }
    }
    // Each index names only column 0; the Rows flag widens it to the full row. NoUpdate below
    // moves the current row without disturbing what was just selected.
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // As a click leaves it: the first chosen row is current (a context menu opens on it).
    if (rows && !rows->empty())
        view->selectionModel()->setCurrentIndex(all[rows->front()], QItemSelectionModel::NoUpdate);
    return "";
}

}  // namespace node
