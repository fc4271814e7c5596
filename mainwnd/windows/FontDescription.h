#pragma once
// A program font and its record in the settings (mainwnd/FontRecord.h).
#include <QFont>

#include "mainwnd/FontRecord.h"

QFont FontOfRecord(const FontRecord& record);
// The face is cut to the record's limit where a character begins.
FontRecord RecordOfFont(const QFont& font);
