#include "platform/Trash.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// GIO and the libraries below it cost a client that never trashes a file its loading time and
// about a megabyte; they are loaded with the first file moved to the trash.
struct GioCalls {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;

    bool Loaded() const { return newForPath && trash && errorFree && objectUnref; }
};

template <class F>
void Resolve(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
}

const GioCalls& Gio() {
    static const GioCalls calls = [] {
        GioCalls c;
        // Never closed: GIO keeps threads and types registered once it has run.
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return c;
        Resolve(library, "g_file_new_for_path", c.newForPath);
        Resolve(library, "g_file_trash", c.trash);
        Resolve(library, "g_error_free", c.errorFree);
        Resolve(library, "g_object_unref", c.objectUnref);
        return c;
    }();
    return calls;
}

}  // namespace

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
    const GioCalls& gio = Gio();
    if (!gio.Loaded()) {
        reason = "The trash is not available (libgio-2.0 could not be loaded)";
        return false;
    }
    GFile* file = gio.newForPath(path.c_str());
    GError* error = nullptr;
    const bool moved = gio.trash(file, nullptr, &error);
    if (!moved) reason = error && error->message ? error->message : "The file was not moved";
    if (error) gio.errorFree(error);
    gio.objectUnref(file);
    return moved;
}

}  // namespace platform
