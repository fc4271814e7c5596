/*
 * Replaces the language table's file with the bytes of a chosen file or with a lone line break.
 */
#include "settings/LanguageFile.h"

#include <cerrno>

#include "core/LanguageTable.h"
#include "platform/AtomicFile.h"

LanguageFileCopy CopyLanguageFile(const std::string& source) {
    std::string bytes;
    // errno is read right after the failed read, before another call can change it; only EFBIG
    // counts as too large.
    if (!platform::ReadWholeFile(source, bytes, CLanguageTable::kMaxFileBytes))
        return errno == EFBIG ? LanguageFileCopy::TooLarge : LanguageFileCopy::Failed;
    if (bytes.empty()) return LanguageFileCopy::Empty;
    return platform::WriteWholeFile(CLanguageTable::FilePath(), bytes) ? LanguageFileCopy::Copied
                                                                       : LanguageFileCopy::Failed;
}

bool ResetLanguageFile() {
    return platform::WriteWholeFile(CLanguageTable::FilePath(), "\r\n");
}
