#pragma once
// The miscellaneous page's close-action radios: "Prompt", "Minimize to tray", "Exit".
#include <cstdint>

// The radio a stored "CloseAction" shows: below 100 (the prompt's last answer is kept there)
// "Prompt", exactly 101 "Exit", any other value from 100 up "Minimize to tray".
inline int CloseActionRadio(int32_t stored) {
    if (stored < 100) return 0;
    return stored == 101 ? 2 : 1;
}
// What a radio stores: "Prompt" 0, "Minimize to tray" 100, "Exit" (or none) 101.
inline int32_t CloseActionOfRadio(int radio) {
    if (radio == 0) return 0;
    return radio == 1 ? 100 : 101;
}
