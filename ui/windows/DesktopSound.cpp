#include "ui/windows/DesktopSound.h"

#include <canberra.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

// The theme events of the codes "1" to "6": the simple beep, information, warning, error,
// question and the default sound.
constexpr const char* kEvents[] = {"bell",         "dialog-information", "dialog-warning",
                                   "dialog-error", "dialog-question",    "message-new-instant"};

// Plays of sounds that have not started yet; more are dropped rather than piling up behind a
// slow sound server.
constexpr int kMaxPending = 4;

// The library's calls, looked up when the first sound plays; it stays loaded from then on.
// Linked, it and the decoders it pulls in would be mapped from the start for a sound that may
// never play.
struct Canberra {
    int (*create)(ca_context**) = nullptr;
    int (*destroy)(ca_context*) = nullptr;
    int (*changeProps)(ca_context*, ...) = nullptr;
    int (*play)(ca_context*, uint32_t, ...) = nullptr;

    bool Load() {
        void* lib = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        create = reinterpret_cast<decltype(create)>(dlsym(lib, "ca_context_create"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "ca_context_destroy"));
        changeProps =
            reinterpret_cast<decltype(changeProps)>(dlsym(lib, "ca_context_change_props"));
        play = reinterpret_cast<decltype(play)>(dlsym(lib, "ca_context_play"));
        return create && destroy && changeProps && play;
    }
};

}  // namespace

struct CDesktopSound::Player {
    std::mutex mutex;
    Canberra ca;
    ca_context* context = nullptr;
    bool failed = false;  // no library or no context: every play is silent
    std::atomic<int> pending{0};

    ~Player() {
        if (context) ca.destroy(context);
    }

    void Play(const std::string& value) {
        std::lock_guard lock(mutex);
        if (!context && !failed) {
            failed = !ca.Load() || ca.create(&context) != CA_SUCCESS;
            if (!failed) ca.changeProps(context, CA_PROP_APPLICATION_NAME, "Tulgo", nullptr);
        }
        if (failed) return;
        if (value.size() == 1) {
            const char* event = kEvents[value[0] - '1'];
            const int result = ca.play(context, 0, CA_PROP_EVENT_ID, event, nullptr);
            // Not every theme has a question sound.
            if (result == CA_ERROR_NOTFOUND && value[0] == '5')
                ca.play(context, 0, CA_PROP_EVENT_ID, kEvents[1], nullptr);
            return;
        }
        ca.play(context, 0, CA_PROP_MEDIA_FILENAME, value.c_str(), nullptr);
    }
};

CDesktopSound::CDesktopSound() : m_player(std::make_shared<Player>()) {}

CDesktopSound::~CDesktopSound() = default;

void CDesktopSound::Play(std::string_view value) {
    if (!IsNotificationSound(value) || value.find('\0') != std::string_view::npos) return;
    if (m_player->pending.load() >= kMaxPending) return;
    ++m_player->pending;
    std::shared_ptr<Player> player = m_player;
    std::shared_ptr<const platform::WorkerThread::Flags> flags = m_worker.SharedFlags();
    if (!m_worker.Queue([player, flags, text = std::string(value)] {
            --player->pending;
            if (!flags->cancel.load()) player->Play(text);
        }))
        --m_player->pending;
}
