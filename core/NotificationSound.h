#pragma once
// The sound of an incoming private message, asked for by the layers without Qt and played by
// the desktop's implementation (ui/windows/DesktopSound.h). A play never blocks its caller and,
// without a sound device, does nothing.
#include <string_view>

class INotificationSound {
  public:
    virtual ~INotificationSound() = default;
    // value is a code "1" to "6" (the desktop's event sounds) or the path of a sound file, as
    // IsNotificationSound accepts it.
    virtual void Play(std::string_view value) = 0;
};

// True when value asks for a sound: exactly "1" to "6", or any text longer than 2 characters
// (a file). Any other text of up to 2 characters is silence.
inline bool IsNotificationSound(std::string_view value) {
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '6') return true;
    return value.size() > 2;
}
