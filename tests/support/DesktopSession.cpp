/*
 * Runs a private X display for a test and lets the test inspect its windows and type on its
 * keyboard. Start brings up Xvfb, then openbox, then trayer if asked, and waits for each to show
 * it is ready before going on. The queries share m_connection and wait for the server's reply, so
 * they see its current state. Stop takes everything down in the opposite order and leaves the
 * object ready for another Start.
 */
#include "support/DesktopSession.h"

#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

constexpr int kReadyTimeoutMs = 10000;

// Frees a reply or error that xcb allocated, which the caller owns. A null pointer is fine; a copy
// would free the same memory twice.
template <typename T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
};

// The server's test extension, which types on its keyboard; no library of ours wraps it.
xcb_extension_t g_testExtension = {"XTEST", 0};
constexpr uint8_t kFakeInput = 2;
constexpr uint8_t kKeyPress = 2;
constexpr uint8_t kKeyRelease = 3;

// The request exactly as it goes over the wire, so field order and padding must not change.
struct FakeInputRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
};
// The protocol counts length in four-byte units: 36 bytes are sent as 9.
static_assert(sizeof(FakeInputRequest) == 36);

// Either the lock or the socket is enough to skip a number, even if a server that is gone left it
// behind.
bool DisplayTaken(int n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    return access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0;
}

}  // namespace

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession() {
    Stop();
}

// Empty when everything is installed, otherwise a list for a message, such as "Xvfb, openbox".
std::string DesktopSession::MissingPrograms(bool tray) {
    std::string missing;
    std::vector<std::string> programs = {"Xvfb", "openbox"};
    if (tray) programs.push_back("trayer");
    for (const std::string& program : programs) {
        if (FindProgram(program).empty()) missing += (missing.empty() ? "" : ", ") + program;
    }
    return missing;
}

bool DesktopSession::Start(bool tray) {
    Stop();
    // A display number nobody uses; another test may take the same one at the same moment, and
    // then this server does not come up and the next number is tried.
    int n = 100 + static_cast<int>(getpid() % 800);
    // The process id spreads parallel tests over the numbers: id 1234 starts at 100 + 434 = 534
    // and tries up to 553.
    for (int tries = 0; tries < 20 && !m_connection; ++tries, ++n) {
        if (DisplayTaken(n)) continue;
        const std::string display = ":" + std::to_string(n);
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten",
                                     "tcp"},
            m_dir.File("xvfb.log"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        // A server that exits, for instance because the number was taken, ends the wait early.
        while (std::chrono::steady_clock::now() < end && m_server->Running()) {
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            // xcb_connect returns an object even when it fails, so the failed one has to be
            // disconnected as well to free it.
            if (!xcb_connection_has_error(c)) {
                m_connection = c;
                m_display = display;
                break;
            }
            xcb_disconnect(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_connection) m_server.reset();
    }
    if (!m_connection) {
        m_error = "no X server came up";
        return false;
    }
    // DISPLAY is set for the started programs only; the test's own environment stays as it was.
    const std::vector<std::string> env = {"DISPLAY=" + m_display};
    m_manager = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                               m_dir.File("openbox.log"), env);
    // On a failure from here on, what has already started keeps running until Stop, the next Start
    // or the destructor.
    if (!WaitFor(&DesktopSession::ManagerReady, kReadyTimeoutMs)) {
        m_error = "the window manager did not come up: " + m_manager->Log();
        return false;
    }
    if (tray) {
        m_tray = std::make_unique<ChildProcess>(
            std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right",
                                     "--widthtype", "request", "--height", "24"},
            m_dir.File("trayer.log"), env);
        if (!WaitFor(&DesktopSession::TrayReady, kReadyTimeoutMs)) {
            m_error = "the tray did not come up: " + m_tray->Log();
            return false;
        }
    }
    return true;
}

void DesktopSession::Stop() {
    // The clients go before the server they are connected to. Clearing m_connection makes the
    // public queries that check it return empty results.
    m_tray.reset();
    m_manager.reset();
    if (m_connection) xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_server.reset();
    m_display.clear();
}

bool DesktopSession::HasTray() const {
    return m_tray && TrayReady();
}

// Checks at least once, even with a timeout of 0.
bool DesktopSession::WaitFor(bool (DesktopSession::*ready)() const, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if ((this->*ready)()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The 0 for only_if_exists makes the server create an unknown name, so the result is 0 only when
// the request fails.
uint32_t DesktopSession::Atom(const std::string& name) const {
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr)};
    return reply.p ? reply.p->atom : 0;
}

// Reads any property made of 32-bit items, whatever its type: window ids, atoms or numbers. A
// missing property, a window that is gone and an empty list all give an empty result.
std::vector<uint32_t> DesktopSession::Cardinals(uint32_t window,
                                                const std::string& property) const {
    if (!m_connection) return {};
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, Atom(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               nullptr)};
    if (!reply.p || reply.p->format != 32) return {};
    const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
    // The length is in bytes, so 12 bytes make 3 items. The request's limit of 4096 counts
    // four-byte units.
    return std::vector<uint32_t>(items, items + xcb_get_property_value_length(reply.p) / 4);
}

std::vector<std::string> DesktopSession::AtomNames(uint32_t window,
                                                   const std::string& property) const {
    std::vector<std::string> names;
    for (uint32_t atom : Cardinals(window, property)) {
        Freed<xcb_get_atom_name_reply_t> reply{
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr)};
        // The name in the reply has no terminating zero, so its length must be passed along.
        if (reply.p)
            names.emplace_back(xcb_get_atom_name_name(reply.p),
                               static_cast<size_t>(xcb_get_atom_name_name_length(reply.p)));
    }
    return names;
}

// The window manager keeps this list on the root window, from the bottom window to the top one.
std::vector<uint32_t> DesktopSession::StackingOrder() const {
    if (!m_connection) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    return Cardinals(screen->root, "_NET_CLIENT_LIST_STACKING");
}

uint32_t DesktopSession::ActiveWindow() const {
    if (!m_connection) return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const std::vector<uint32_t> active = Cardinals(screen->root, "_NET_ACTIVE_WINDOW");
    // 0 stands both for no such property and for a manager that reports no active window.
    return active.empty() ? 0 : active[0];
}

std::optional<std::pair<int, int>> DesktopSession::RootPosition(uint32_t window) const {
    if (!m_connection) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // Translating the window's own corner gives its place on the screen even when the manager has
    // put it inside a frame, where its geometry would be relative to that frame.
    Freed<xcb_translate_coordinates_reply_t> reply{xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, screen->root, 0, 0),
        nullptr)};
    if (!reply.p) return std::nullopt;
    return std::make_pair(int{reply.p->dst_x}, int{reply.p->dst_y});
}

// Finds the key that carries the keysym in any column of the mapping. A shifted symbol gives the
// same key as the plain one, so the caller has to press Shift too. 0 means not found, as X
// keycodes start at 8.
uint8_t DesktopSession::KeycodeOf(uint32_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    Freed<xcb_get_keyboard_mapping_reply_t> reply{xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr)};
    if (!reply.p || reply.p->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.p);
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.p);
    // The table is flat, with a fixed number of keysyms for each key: with first 8 and 7 per key,
    // index 100 is key 8 + 14 = 22.
    for (int i = 0; i < total; ++i) {
        if (syms[i] == keysym)
            return static_cast<uint8_t>(first + i / reply.p->keysyms_per_keycode);
    }
    return 0;
}

bool DesktopSession::FakeKey(bool press, uint8_t keycode) const {
    // majorOpcode stays zero because xcb_send_request fills in the number the server gave the
    // extension. A zero time means no delay.
    FakeInputRequest request{};
    request.minorOpcode = kFakeInput;
    request.length = sizeof request / 4;
    request.type = press ? kKeyPress : kKeyRelease;
    request.detail = keycode;
    static const xcb_protocol_request_t kind = {1, &g_testExtension, kFakeInput, 1};
    // xcb_send_request may use the two entries before the one it is given, so these are kept free
    // and parts + 2 is passed.
    iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_void_cookie_t cookie{
        xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &kind)};
    // The check waits for the server, so the key event has been handled or refused on return.
    Freed<xcb_generic_error_t> error{xcb_request_check(m_connection, cookie)};
    return error.p == nullptr;
}

bool DesktopSession::PressKeys(const std::vector<uint32_t>& keysyms) const {
    if (!m_connection) return false;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(m_connection, &g_testExtension);
    if (!extension || !extension->present) return false;
    // All keys are looked up before the first is pressed, so an unknown one leaves nothing held
    // down.
    std::vector<uint8_t> codes;
    for (uint32_t keysym : keysyms) {
        const uint8_t code = KeycodeOf(keysym);
        if (code == 0) return false;
        codes.push_back(code);
    }
    bool sent = true;
    // FakeKey stands before && so that a failure does not skip the remaining keys. Releases run
    // backwards: Control, C is pressed in that order, then C is let go before Control.
    for (uint8_t code : codes) sent = FakeKey(true, code) && sent;
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) sent = FakeKey(false, *it) && sent;
    return sent;
}

// A manager that follows the desktop conventions sets this property on the root window once it has
// taken over.
bool DesktopSession::ManagerReady() const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    return !Cardinals(screen->root, "_NET_SUPPORTING_WM_CHECK").empty();
}

// A tray announces itself by owning this selection for screen 0; owner 0 means there is none.
bool DesktopSession::TrayReady() const {
    Freed<xcb_get_selection_owner_reply_t> reply{xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, Atom("_NET_SYSTEM_TRAY_S0")), nullptr)};
    return reply.p && reply.p->owner != 0;
}

}  // namespace testsupport
