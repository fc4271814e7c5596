/*
 * Builds a throwaway home under the temporary directory, points the process's environment at it
 * and reads its trash back through command-line tools. Get must run before any other trashing in
 * the process, since it sets the variables and makes the first move. List, Lists and Restore all
 * go through Run, which hands the same two folders to the child process.
 */
#include "support/TrashHome.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/Trash.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testsupport {

TrashHome::TrashHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulgo-trash-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_home = pattern;
    std::filesystem::create_directories(m_home + "/.local/share");
}

TrashHome::~TrashHome() {
    std::error_code ec;
    // A moved-from object has an empty m_home and must not delete the folder its successor owns.
    if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
}

TrashHome& TrashHome::Get() {
    static TrashHome home = [] {
        TrashHome made;
        setenv("HOME", made.m_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (made.m_home + "/.local/share").c_str(), 1);
        // The trash library takes the two folders at its first move: one is made now, before a
        // temporary folder of a test points XDG_DATA_HOME elsewhere.
        const std::string primer = made.m_home + "/primer";
        TempDir::WriteFile(primer, "");
        std::string reason;
        platform::MoveToTrash(primer, reason);
        return made;
    }();
    return home;
}

std::string TrashHome::Folder(const std::string& name) const {
    const std::string folder = m_home + "/" + name;
    std::error_code ec;
    // A name used twice loses its earlier files; a removal error is ignored.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    return folder;
}

bool TrashHome::ToolsInstalled() {
    return !FindProgram("trash-list").empty() && !FindProgram("trash-restore").empty();
}

std::string TrashHome::Run(const std::vector<std::string>& argv, const std::string& input,
                           int* status) const {
    // The tools look where the trash library put the files.
    const std::vector<std::string> env = {"HOME=" + m_home,
                                          "XDG_DATA_HOME=" + m_home + "/.local/share"};
    ChildProcess tool(argv, m_home + "/tool.log", env, !input.empty());
    if (!input.empty()) {
        tool.WriteInput(input);
        tool.CloseInput();
    }
    *status = tool.WaitForExit(20000);
    return tool.Log();
}

std::string TrashHome::List() const {
    int status = 0;
    return Run({"trash-list"}, {}, &status);
}

bool TrashHome::Lists(const std::string& path) const {
    // The leading space and the newline make the match whole: "/a/b" is not found in "/a/bc" or
    // "/x/a/b".
    return List().find(" " + path + "\n") != std::string::npos;
}

bool TrashHome::Restore(const std::string& path) const {
    int status = 0;
    // trash-restore asks for an index on its input; 0 picks the first entry.
    Run({"trash-restore", path}, "0\n", &status);
    return status == 0;
}

}  // namespace testsupport
