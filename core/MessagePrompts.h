#pragma once
// Message boxes for the layers without Qt (the transfers, the library). The window layer
// registers the real boxes (services().messagePrompts); while none is registered a box counts
// as closed at once, so a headless program never waits on a question nobody sees.
#include <string>

#include "core/Services.h"

namespace ui {

enum class PromptIcon { Information, Question, Warning, Error };
// YesNoDefaultNo: Yes and No with No on Enter, for a question whose Yes undoes the user's work.
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoDefaultNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

}  // namespace ui

class IMessagePrompts {
  public:
    virtual ~IMessagePrompts() = default;
    // Modal; the event loop keeps running inside. Closing the box answers as ui::IPrompts does.
    virtual ui::PromptAnswer Message(const std::string& title, const std::string& text,
                                     ui::PromptIcon icon, ui::PromptButtons buttons) = 0;
};

// The answer of a box closed without a choice: Cancel where there is one, else No, else Ok.
ui::PromptAnswer ClosedAnswer(ui::PromptButtons buttons);

// services().messagePrompts, or ClosedAnswer while none is registered.
ui::PromptAnswer AskMessage(const std::string& title, const std::string& text, ui::PromptIcon icon,
                            ui::PromptButtons buttons);
