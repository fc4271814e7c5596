#pragma once
// The prompts of the main window's tests: every message box is written down and answered with
// the next of the queued answers, else OK; every chooser takes the next queued choice of its
// kind, or is closed without one when none is queued.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/Prompts.h"

namespace maintest {

class RecordingPrompts : public ui::IPrompts {
  public:
    ui::PromptAnswer Message(QWidget*, const std::string& title, const std::string& text,
                             ui::PromptIcon icon, ui::PromptButtons buttons) override {
        titles.push_back(title);
        messages.push_back(text);
        icons.push_back(icon);
        this->buttons.push_back(buttons);
        return Next(answers, ui::PromptAnswer::Ok);
    }
    std::optional<std::string> OpenFileName(QWidget*, const std::string& title,
                                            const std::string& folder,
                                            const std::string& filter) override {
        fileChoosers.push_back({"open", title, folder, filter});
        return Next(openFiles, std::optional<std::string>());
    }
    std::optional<std::string> SaveFileName(QWidget*, const std::string& title,
                                            const std::string& path,
                                            const std::string& filter) override {
        fileChoosers.push_back({"save", title, path, filter});
        return Next(saveFiles, std::optional<std::string>());
    }
    std::optional<std::string> FolderName(QWidget*, const std::string&,
                                          const std::string& folder) override {
        folderStarts.push_back(folder);
        return Next(folders, std::optional<std::string>());
    }
    std::optional<uint32_t> ChooseColor(QWidget*, uint32_t initial) override {
        colorStarts.push_back(initial);
        return Next(colors, std::optional<uint32_t>());
    }
    std::optional<QFont> ChooseFont(QWidget*, const QFont& initial) override {
        fontStarts.push_back(initial);
        return Next(fonts, std::optional<QFont>());
    }

    // A file chooser as it was opened: "open" or "save", its title, start path and filter.
    struct FileChooser {
        std::string kind, title, path, filter;
    };

    std::vector<std::string> titles;
    std::vector<std::string> messages;
    std::vector<ui::PromptIcon> icons;
    std::vector<ui::PromptButtons> buttons;
    std::vector<std::string> folderStarts;
    std::vector<uint32_t> colorStarts;
    std::vector<FileChooser> fileChoosers;
    std::vector<QFont> fontStarts;

    std::deque<ui::PromptAnswer> answers;
    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<uint32_t>> colors;
    std::deque<std::optional<std::string>> openFiles;
    std::deque<std::optional<std::string>> saveFiles;
    std::deque<std::optional<QFont>> fonts;

  private:
    template <class T>
    static T Next(std::deque<T>& queue, T otherwise) {
        if (queue.empty()) return otherwise;
        T next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
};

}  // namespace maintest
