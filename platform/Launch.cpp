#include "platform/Launch.h"

#include <utility>

#include "platform/Shell.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string ReplacedPath(const std::string& text, const std::string& path) {
    static const std::string token = "%path%";
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(token, from)) != std::string::npos; from = at + token.size()) {
        out.append(text, from, at - from);
        out += path;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandTemplate(const std::string& text,
                                                             std::string* reason) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun, even an empty one ("")
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == text.size()) {
                if (reason) *reason = "The command ends in a backslash";
                return std::nullopt;
            }
            word += text[++i];
            inWord = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        if (reason)
            *reason = std::string("The command has an open ") +
                      (quote == '"' ? "double" : "single") + " quote";
        return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

void ReplacePathToken(std::vector<std::string>& words, const std::string& path) {
    for (auto& w : words) w = ReplacedPath(w, path);
}

bool RunLaunchTool(const std::string& command, const std::string& parameters,
                   const std::string& workDir, const std::string& path, std::string& reason) {
    auto argv = SplitCommandTemplate(command, &reason);
    if (!argv) return false;
    auto params = SplitCommandTemplate(parameters, &reason);
    if (!params) return false;
    ReplacePathToken(*argv, path);
    ReplacePathToken(*params, path);
    if (argv->empty()) {
        reason = "The tool names no program";
        return false;
    }
    // A tool whose program is the file itself asks for the file's own program.
    if (argv->size() == 1 && (*argv)[0] == path) return OpenLocalPath(path, &reason);
    argv->insert(argv->end(), params->begin(), params->end());
    return SpawnDetached(*argv, ReplacedPath(workDir, path), &reason);
}

bool OpenLocalPath(const std::string& path, std::string* reason, OpenerFailure onFailure) {
    if (path.empty()) {
        if (reason) *reason = "No file named";
        return false;
    }
    // A name beginning with '-' must not read as an option of the opener.
    return RunOpener(path[0] == '-' ? "./" + path : path, reason, std::move(onFailure));
}

}  // namespace platform
