#pragma once
// The folder picker: a folder chooser inside a child of the parent window. When the user has
// chosen a folder (or cancelled), its path is the host's text (empty on cancel), the parent is
// told once by PickerCommand with the host's command id and, when asked for, closed. A parent
// that closes first hears nothing. Pickers share nothing; several can be open at once. A folder
// that cannot be read is refused, with the system's reason, and the chooser stays open.
#include <QWidget>
#include <cstdint>
#include <string>

class QFileDialog;

class CFolderPickHost final : public QWidget {
    Q_OBJECT
  public:
    explicit CFolderPickHost(QWidget* parent);
    ~CFolderPickHost() override;

    // False without a parent. caption: the chooser's title; startFolder: where it opens (the
    // home folder when empty), never the process's working folder.
    bool Create(bool closeParent, uint32_t commandId, const std::string& caption,
                const std::string& startFolder = {});
    // The chosen folder's path; empty until one was chosen, and after a cancel.
    std::string Text() const;
    QFileDialog* Dialog() const { return m_dialog; }

  signals:
    void PickerCommand(uint32_t commandId);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    // The chooser ended: the text, the command (once) and the close.
    void Finish(const QString& path);
    // The keys go to the chooser's field the user typed in last, else to its folder field.
    void FocusChooser();

    QFileDialog* m_dialog = nullptr;
    bool m_closeParent = false;
    uint32_t m_commandId = 0;
};
