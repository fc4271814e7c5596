// The notification sound without a sound server (as on a build machine): every kind of value
// is taken and the player goes away cleanly, whatever became of the plays.
#include <gtest/gtest.h>

#include "ui/windows/DesktopSound.h"

TEST(DesktopSound, PlaysOfEveryKindEndWithoutASoundDevice) {
    CDesktopSound sound;
    for (const char* value : {"1", "2", "3", "4", "5", "6", "7", "12", "",
                              "/usr/share/sounds/freedesktop/stereo/bell.oga", "/no/such/file.wav"})
        sound.Play(value);
    // Many more than may wait are dropped, not queued.
    for (int i = 0; i < 100; ++i) sound.Play("6");
}
