#pragma once
#include <QFont>
#include <cstdint>
#include <optional>
#include <string>

#include "core/MessagePrompts.h"
#include "core/Services.h"

class QWidget;

namespace ui {

// Every modal question of the program and every common dialog goes through here, so tests can
// answer them without a window. The default runs Qt's dialogs; the event loop keeps running
// inside them.
class IPrompts {
  public:
    virtual ~IPrompts() = default;
    // Closing the box counts as Cancel, or as No for a box without Cancel, or Ok for Ok alone.
    virtual PromptAnswer Message(QWidget* parent, const std::string& title, const std::string& text,
                                 PromptIcon icon, PromptButtons buttons) = 0;
    virtual std::optional<std::string> OpenFileName(QWidget* parent, const std::string& title,
                                                    const std::string& folder,
                                                    const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFileName(QWidget* parent, const std::string& title,
                                                    const std::string& path,
                                                    const std::string& filter) = 0;
    virtual std::optional<std::string> FolderName(QWidget* parent, const std::string& title,
                                                  const std::string& folder) = 0;
    // Colours as 0x00BBGGRR.
    virtual std::optional<uint32_t> ChooseColor(QWidget* parent, uint32_t initial) = 0;
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) = 0;
};

// services().prompts, or Qt's dialogs while none is set (tests set their own).
IPrompts& Prompts();

// Where a folder chooser for a folder shown to the user opens: in that folder when it exists,
// else in the home folder (a chooser given a missing folder would open in the program's working
// folder).
std::string FolderChooserStart(const std::string& shown);

}  // namespace ui
