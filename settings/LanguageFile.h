#pragma once
// The language file the Appearance page writes: a copy of a file the user chose, or an empty
// line that leaves every text English. Either takes effect at the next start; until then
// language.txt holds its old bytes or all of the new ones, never part of them.
#include <string>

// The fixed message both changes end with.
inline constexpr const char* kLanguageChangeMessage =
    "The language change will take effect the next time you start Tulgo.";
inline constexpr const char* kLanguageFileNotCopied =
    "The language file could not be copied: it could not be read, or language.txt could not be "
    "written. The language stays as it was.";
inline constexpr const char* kLanguageFileNotWritten =
    "language.txt could not be written. The language stays as it was.";

enum class LanguageFileCopy {
    Copied,
    // Nothing in the file: language.txt stays as it was.
    Empty,
    // Longer than a language file may be: nothing was done (and nothing is said).
    TooLarge,
    // The file could not be read, or language.txt not written: it stays as it was.
    Failed,
};

// Copies a chosen file of at most CLanguageTable::kMaxFileBytes over language.txt.
LanguageFileCopy CopyLanguageFile(const std::string& source);
// language.txt becomes exactly "\r\n"; false when it could not be written.
bool ResetLanguageFile();
