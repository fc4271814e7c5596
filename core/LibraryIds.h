#pragma once
#include <cstdint>

#include "core/PropertyIds.h"

// Property ids of the library's objects (those other subsystems read too are in
// core/PropertyIds.h). A 64-bit quantity is always two ids, low half first.

constexpr uint32_t PROP_MARKED = PROP_MARK;                 // 263: a filetype's include flag
constexpr uint32_t PROP_FOLDER_FLAG = PROP_SHOWN_EXPANDED;  // 265: kept as folder-flag bit 1

constexpr uint32_t PROP_SCAN_MARK = 0x2003;
constexpr uint32_t PROP_ROOT_PATH = 0x2012;
constexpr uint32_t PROP_FOLDER_PATH = 0x2014;
constexpr uint32_t PROP_ADD_SHARED_FOLDER = 0x2015;
constexpr uint32_t PROP_ADD_SHARED_FOLDER_2 = 0x2016;

// Cell texts and sort keys of the list columns (display id, sort id).
constexpr uint32_t COL_NAME = 0xA000;  // also the root's status line
constexpr uint32_t COL_NAME_SORT = 0xA001;
constexpr uint32_t COL_NAME_PLAIN = 0xA002;
constexpr uint32_t COL_BYTES = 0xA010;
constexpr uint32_t COL_BYTES_SORT = 0xA011;
constexpr uint32_t COL_DURATION = 0xA012;
constexpr uint32_t COL_DURATION_SORT = 0xA013;
constexpr uint32_t COL_BITRATE = 0xA014;
constexpr uint32_t COL_BITRATE_SORT = 0xA015;
constexpr uint32_t COL_COMPRESSION = 0xA016;
constexpr uint32_t COL_COMPRESSION_SORT = 0xA017;
constexpr uint32_t COL_RESOLUTION = 0xA018;
constexpr uint32_t COL_RESOLUTION_SORT = 0xA019;
constexpr uint32_t COL_SHARED = 0xA01A;
constexpr uint32_t COL_SHARED_SORT = 0xA01B;
constexpr uint32_t PROP_STATUS_TEXT = COL_NAME;

constexpr uint32_t PROP_FILETYPE_LIST = 0xA021;
constexpr uint32_t PROP_FILETYPE_CHANGED = 0xA022;

constexpr uint32_t PROP_FULL_SIZE_LO = 0xA102;
constexpr uint32_t PROP_FULL_SIZE_HI = 0xA103;
constexpr uint32_t PROP_DURATION = 0xA108;
constexpr uint32_t PROP_AUDIO_KBPS = 0xA109;
constexpr uint32_t PROP_VIDEO_KBPS = 0xA10A;
constexpr uint32_t PROP_AUDIO_FORMAT = 0xA10B;
constexpr uint32_t PROP_VIDEO_FORMAT = 0xA10C;
constexpr uint32_t PROP_SAMPLE_RATE = 0xA10D;
constexpr uint32_t PROP_WIDTH = 0xA10E;
constexpr uint32_t PROP_HEIGHT = 0xA10F;
constexpr uint32_t PROP_FILETYPE_MET = 0xA112;
constexpr uint32_t PROP_EDIT_NAME = 0xA113;

constexpr uint32_t PROP_FILETYPE_TITLE = 0xA11A;
constexpr uint32_t PROP_FILETYPE_RECORD = 0xA11B;
constexpr uint32_t PROP_MIN_FILE_KB = 0xA121;
constexpr uint32_t PROP_MIN_FILES = 0xA122;
constexpr uint32_t PROP_MIN_FILE_KB_TEXT = 0xA123;
constexpr uint32_t PROP_MIN_FILES_TEXT = 0xA124;
constexpr uint32_t COL_MIN_FILE_KB = 0xA125;
constexpr uint32_t COL_MIN_FILES = 0xA126;

constexpr uint32_t PROP_SCAN_QUEUED = 0xA131;
constexpr uint32_t PROP_SCAN_ACTIVE = 0xA132;
constexpr uint32_t PROP_SUM_SCAN_QUEUED = 0xA133;
constexpr uint32_t PROP_SUM_SCAN_ACTIVE = 0xA134;
constexpr uint32_t PROP_INFO_QUEUED = 0xA135;
constexpr uint32_t PROP_INFO_ACTIVE = 0xA136;
constexpr uint32_t PROP_RESCAN_REQUEST = 0xA141;
constexpr uint32_t PROP_REFRESH = 0xA142;

// The add-folder list's cells and values of a library filetype.
constexpr uint32_t COL_INCLUDE = 0xA200;
constexpr uint32_t COL_INCLUDE_VALUE = 0xA201;
constexpr uint32_t COL_SHARE = 0xA202;
constexpr uint32_t COL_SHARE_VALUE = 0xA203;

// PROP_ORDER: the lists' fixed first sort key, by kind.
constexpr uint32_t kOrderFolder = 0x80000000;
constexpr uint32_t kOrderRemoved = 0x80000001;
constexpr uint32_t kOrderPending = 0x80000002;
constexpr uint32_t kOrderDisabled = 0x80000005;
constexpr uint32_t kOrderFiletype = 0x8FFFFFFF;
constexpr uint32_t kOrderFolderFiletype = 0x90000000;
constexpr uint32_t kOrderIncomplete = 0x10000000;

// The flag word of files and folders (and per-extension values): value bits and set-here bits.
constexpr uint32_t kFlagIncluded = 1;
constexpr uint32_t kFlagIncludedHere = 2;
constexpr uint32_t kFlagShared = 4;
constexpr uint32_t kFlagSharedHere = 8;
