#include "platform/Trash.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool MoveToTrash(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "No file named";
        return false;
    }
    // GIO writes the trash record before it moves the file and takes it back when the move
    // fails; a folder that lets nothing leave it is refused first, with the system's reason.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    if (!moved) reason = error && error->message ? error->message : "The file was not moved";
    if (error) g_error_free(error);
    g_object_unref(file);
    return moved;
}

}  // namespace platform
