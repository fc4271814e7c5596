/*
 * Embeds a folder chooser in a child widget and reports its outcome to the parent. Create builds
 * the chooser and ties its finished signal to Finish, which stores the path as the window title
 * and queues the command and then the close. Text reads that title back, so a handler of
 * PickerCommand already finds the result there. Resizing and focus are passed on to the chooser.
 */
#include "library/windows/FolderPickHost.h"

#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/MessagePrompts.h"
#include "ui/windows/QtText.h"

namespace {

// The chooser; it will not end on a folder that cannot be read.
class CFolderDialog final : public QFileDialog {
  public:
    explicit CFolderDialog(QWidget* parent) : QFileDialog(parent) {}

    void accept() override {
        const QStringList chosen = selectedFiles();
        const std::string path = chosen.isEmpty() ? std::string() : ui::ToBytes(chosen.front());
        // Listing a folder needs read permission and entering it needs execute permission, so both
        // are asked for. An empty selection skips the test and goes to the base class.
        if (!path.empty() && access(path.c_str(), R_OK | X_OK) != 0) {
            // Saved at once, because later calls may overwrite errno.
            const int error = errno;
            AskMessage("Add Library Folder",
                       "The folder " + path + " cannot be read: " + std::strerror(error),
                       ui::PromptIcon::Warning, ui::PromptButtons::Ok);
            // Returning without the base accept keeps the dialog from finishing, so the user can
            // pick again.
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

CFolderPickHost::CFolderPickHost(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

CFolderPickHost::~CFolderPickHost() = default;

bool CFolderPickHost::Create(bool closeParent, uint32_t commandId, const std::string& caption,
                             const std::string& startFolder) {
    if (!parentWidget()) return false;
    m_closeParent = closeParent;
    m_commandId = commandId;
    setWindowTitle(QString());
    setProperty("controlId", commandId);
    auto* dialog = new CFolderDialog(this);
    // A dialog is a top-level window by default; this flag makes it an ordinary child. It also
    // needs Qt's own dialog, since a native one could not be embedded.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(ui::ToQString(caption));
    dialog->setSizeGripEnabled(false);
    dialog->setObjectName(QStringLiteral("folderChooser"));
    dialog->setDirectory(startFolder.empty() ? QDir::homePath() : ui::ToQString(startFolder));
    m_dialog = dialog;
    connect(dialog, &QFileDialog::finished, this, [this](int result) {
        const QStringList chosen = m_dialog->selectedFiles();
        Finish(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.front() : QString());
    });
    dialog->setGeometry(rect());
    dialog->show();
    return true;
}

std::string CFolderPickHost::Text() const {
    return ui::ToBytes(windowTitle());
}

void CFolderPickHost::Finish(const QString& path) {
    setWindowTitle(path);
    // With a command id of 0 only the text is set: no signal goes out and the parent is not
    // closed, whatever m_closeParent says. The exchange below puts a host that has reported into
    // this same state.
    if (m_commandId == 0) return;
    const uint32_t id = std::exchange(m_commandId, 0);
    // As messages to the parent: nothing reaches a parent that went meanwhile (this host goes
    // with it).
    QPointer<QWidget> parent = parentWidget();
    const bool closeParent = m_closeParent;
    QTimer::singleShot(0, this, [this, id, parent, closeParent] {
        emit PickerCommand(id);
        // The close gets a turn of the event loop of its own, so the handlers of PickerCommand
        // return first. A handler may delete the parent, which makes the QPointer null.
        if (closeParent && parent) QTimer::singleShot(0, parent, [parent] { parent->close(); });
    });
}

void CFolderPickHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_dialog) m_dialog->setGeometry(rect());
}

void CFolderPickHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    FocusChooser();
}

void CFolderPickHost::FocusChooser() {
    // Focus can arrive before Create has made the chooser.
    if (!m_dialog) return;
    QWidget* field = m_dialog->focusWidget();
    // "fileNameEdit" is the object name Qt gives the dialog's name field. If the search finds
    // nothing, the dialog itself takes the focus.
    if (!field || field == m_dialog) field = m_dialog->findChild<QLineEdit*>("fileNameEdit");
    (field ? field : static_cast<QWidget*>(m_dialog))->setFocus(Qt::OtherFocusReason);
}
