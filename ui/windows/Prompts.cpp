/*
 * Puts the program's questions to the user through Qt's modal dialogs and turns what Qt returns
 * into the program's own answers. Callers fetch the interface from Prompts(), which prefers an
 * implementation set in the services over the Qt one here. Texts and paths go in as bytes and are
 * converted at this border, colours likewise. A cancelled file, folder, colour or font dialog
 * comes back as an empty optional, while a message box gives one of the answers its buttons allow.
 */
#include "ui/windows/Prompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <filesystem>
#include <system_error>

#include "platform/Paths.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"

namespace ui {
namespace {

// Qt's file dialogs return an empty string on cancel, which becomes no value here, so callers need
// not test for an empty path.
std::optional<std::string> PathOrNone(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return ToBytes(path);
}

class QtPrompts final : public IPrompts {
  public:
    PromptAnswer Message(QWidget* parent, const std::string& title, const std::string& text,
                         PromptIcon icon, PromptButtons buttons) override {
        QMessageBox box(parent);
        box.setWindowTitle(ToQString(title));
        box.setText(ToQString(text));
        switch (icon) {
            case PromptIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case PromptIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case PromptIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case PromptIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
        }
        QMessageBox::StandardButtons set;
        QMessageBox::StandardButton escape;
        // NoButton leaves the choice of the Enter button to Qt; of the sets below, just the one
        // that defaults to No overrides it.
        QMessageBox::StandardButton enter = QMessageBox::NoButton;
        switch (buttons) {
            case PromptButtons::Ok:
                set = QMessageBox::Ok;
                escape = QMessageBox::Ok;
                break;
            case PromptButtons::OkCancel:
                set = QMessageBox::Ok | QMessageBox::Cancel;
                escape = QMessageBox::Cancel;
                break;
            case PromptButtons::YesNo:
                set = QMessageBox::Yes | QMessageBox::No;
                escape = QMessageBox::No;
                break;
            case PromptButtons::YesNoDefaultNo:
                set = QMessageBox::Yes | QMessageBox::No;
                escape = QMessageBox::No;
                enter = QMessageBox::No;
                break;
            case PromptButtons::YesNoCancel:
            // A value outside the enum gets the three-button set, so the set is not empty and the
            // escape button is assigned on each path.
            default:
                set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
                escape = QMessageBox::Cancel;
                break;
        }
        box.setStandardButtons(set);
        // Named explicitly because Qt does not find an escape button by itself for a plain Yes and
        // No box, and then Esc and the window's close button would do nothing.
        box.setEscapeButton(escape);
        if (enter != QMessageBox::NoButton) box.setDefaultButton(enter);
        int result = box.exec();
        // A result that is none of the offered buttons, such as 0 from a box closed by code,
        // counts as the escape button: a Yes and No box then answers No.
        if (!set.testFlag(static_cast<QMessageBox::StandardButton>(result))) result = escape;
        switch (static_cast<QMessageBox::StandardButton>(result)) {
            case QMessageBox::Ok:
                return PromptAnswer::Ok;
            case QMessageBox::Yes:
                return PromptAnswer::Yes;
            case QMessageBox::No:
                return PromptAnswer::No;
            default:
                return PromptAnswer::Cancel;
        }
    }

    std::optional<std::string> OpenFileName(QWidget* parent, const std::string& title,
                                            const std::string& folder,
                                            const std::string& filter) override {
        return PathOrNone(QFileDialog::getOpenFileName(parent, ToQString(title), ToQString(folder),
                                                       ToQString(filter)));
    }

    std::optional<std::string> SaveFileName(QWidget* parent, const std::string& title,
                                            const std::string& path,
                                            const std::string& filter) override {
        // The path goes in as Qt's starting directory argument; when it ends in a file name, the
        // dialog opens with that name filled in.
        return PathOrNone(QFileDialog::getSaveFileName(parent, ToQString(title), ToQString(path),
                                                       ToQString(filter)));
    }

    std::optional<std::string> FolderName(QWidget* parent, const std::string& title,
                                          const std::string& folder) override {
        return PathOrNone(
            QFileDialog::getExistingDirectory(parent, ToQString(title), ToQString(folder)));
    }

    std::optional<uint32_t> ChooseColor(QWidget* parent, uint32_t initial) override {
        const QColor chosen = QColorDialog::getColor(ToQColor(initial), parent);
        // Cancel is reported as an invalid colour, so it must be caught before the conversion,
        // where it would pass for a real one.
        if (!chosen.isValid()) return std::nullopt;
        return ToColorRef(chosen);
    }

    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override {
        // On cancel Qt hands back the initial font, so the flag is what tells a cancel from
        // choosing the same font again.
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, initial, parent);
        if (!ok) return std::nullopt;
        return chosen;
    }
};

}  // namespace

std::string FolderChooserStart(const std::string& shown) {
    std::error_code error;
    // The error_code overload keeps a failed lookup, such as a folder that may not be read, from
    // throwing; it then yields false and the home folder is used. A path that names a file ends
    // there too.
    if (!shown.empty() && std::filesystem::is_directory(shown, error)) return shown;
    return platform::HomeDir();
}

IPrompts& Prompts() {
    static QtPrompts qtPrompts;
    // The service pointer is read at each call, so a replacement set later takes effect with the
    // next question; a reference kept from an earlier call would miss it.
    return services().prompts ? *services().prompts : qtPrompts;
}

}  // namespace ui
