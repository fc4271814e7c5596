#pragma once
#include <cstdint>

// Property ids shared by every object of the item object model. One program-wide space:
// an object answers only the ids its parts own. Subsystems add their own ids beside these.

constexpr uint32_t PROP_NAME = 1;      // text: the name its container finds it by
constexpr uint32_t PROP_ATTACHED = 2;  // 0/1: the membership is attached (the check box)

// Row state of the list views.
constexpr uint32_t PROP_VISIBLE_ROWS = 257;
constexpr uint32_t PROP_OWN_ROWS = 258;
constexpr uint32_t PROP_CHILD_ROWS = 259;
constexpr uint32_t PROP_EXPANDED = 260;
constexpr uint32_t PROP_ROW_UI = 261;
constexpr uint32_t PROP_ROW_UI_ALL = 262;
constexpr uint32_t PROP_MARK = 263;
constexpr uint32_t PROP_SHOWN_EXPANDED = 265;
constexpr uint32_t PROP_PENDING = 266;  // the member order needs sorting
constexpr uint32_t PROP_ORDER = 267;
constexpr uint32_t PROP_ORDER_LAST = 268;
constexpr uint32_t PROP_WATCH_FIRST = 272;
constexpr uint32_t PROP_WATCH_LAST = 287;

constexpr uint32_t PROP_DATA_FOLDER = 0x1101;  // text: the program folder, from the core

// Library items.
constexpr uint32_t PROP_PATH = 0x2011;
constexpr uint32_t PROP_SHARE_NAME = 0x2013;
constexpr uint32_t PROP_SIZE_LO = 0xA100;
constexpr uint32_t PROP_SIZE_HI = 0xA101;
constexpr uint32_t PROP_HASH0 = 0xA104;
constexpr uint32_t PROP_HASH1 = 0xA105;
constexpr uint32_t PROP_HASH2 = 0xA106;
constexpr uint32_t PROP_HASH3 = 0xA107;
constexpr uint32_t PROP_FLAGS = 0xA110;        // bit 2 (4): shared
constexpr uint32_t PROP_MEDIA_STATE = 0xA111;  // nonzero: media information done
constexpr uint32_t PROP_LIB_COUNT = 0xA114;
constexpr uint32_t PROP_SUM_FILES = 0xA117;
constexpr uint32_t PROP_SUM_BYTES_LO = 0xA118;
constexpr uint32_t PROP_SUM_BYTES_HI = 0xA119;
constexpr uint32_t PROP_DISABLED = 0xA13A;
// Nonzero: the folder, or a folder above the item, waits for the user to confirm it (a folder
// the drive scan found); nothing in it may reach a network yet. Announced by the folder when it
// is confirmed (1 to 0).
constexpr uint32_t PROP_UNCONFIRMED = 0xA150;
// A folder's or the root's count and bytes of the shared files below it whose media state is done.
constexpr uint32_t PROP_SHARED_FILES = 0xA151;
constexpr uint32_t PROP_SHARED_BYTES_LO = 0xA152;
constexpr uint32_t PROP_SHARED_BYTES_HI = 0xA153;
