#pragma once
// The notification sound on the desktop's event-sound library: codes "1" to "6" are theme
// events, anything longer a sound file. Every play runs on a worker thread of its own, so the
// user-interface thread never waits for a sound server; without one a play does nothing.
#include <memory>
#include <string_view>

#include "core/NotificationSound.h"
#include "platform/WorkerThread.h"

class CDesktopSound final : public INotificationSound {
  public:
    CDesktopSound();
    ~CDesktopSound() override;
    CDesktopSound(const CDesktopSound&) = delete;
    CDesktopSound& operator=(const CDesktopSound&) = delete;

    void Play(std::string_view value) override;

  private:
    struct Player;
    // Shared with the queued plays, which may outlive this object when a sound server hangs.
    std::shared_ptr<Player> m_player;
    platform::WorkerThread m_worker;
};
