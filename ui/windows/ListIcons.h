#pragma once
// The program icons the list rows draw by number (the mark column's two check boxes).
#include <cstdint>
#include <span>

class QIcon;

namespace ui {

// A check box as the style draws one (greyed when not enabled), centred in a 16 x 16 square.
QIcon CheckBoxIcon(bool checked, bool enabled = true);

// Every icon number a list row may ask the canvas for.
std::span<const uint32_t> ListIconIds();

// Registers the list icons as program icons, drawn in the application's style when first asked
// for; the client and the demos call it once at start-up.
void RegisterListIcons();

}  // namespace ui
