/*
 * Turns the search page's stored values into menus with an entry marked and into button texts, and
 * turns a chosen command back into a stored value. The default settings share one coding: 0 means
 * remembering the last selection, and a real choice is stored as its value plus one, so that the
 * value 0 stays usable. The quick buttons store the plain value instead. The menu builders,
 * ApplySearchPageCommand and ReadSearchPageLabels each add or take off that one, so a change of
 * the coding has to be made in all of them.
 */
#include "settings/SearchPage.h"

#include <iterator>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "search/AutoValues.h"
#include "search/FilterMenus.h"
#include "search/SearchFilters.h"
#include "search/SearchSettings.h"
#include "transfers/AutoSearchValues.h"

namespace {

constexpr int kTextRemember = 7710;
constexpr int kTextRememberFileType = 7711;
constexpr int kTextRememberConnection = 7712;
constexpr int kTextRememberAutoFS = 7713;
constexpr int kTextRememberAutoEQ = 7714;
constexpr int kTextEvery = 1900;
constexpr int kTextMinutes = 1901;
constexpr int kTextNeverFS = 1902;
constexpr int kTextNeverEQ = 1903;

// The highest file-type command of the menu, marked for a value beyond it.
constexpr int64_t kLastFileTypeCommand = 3143;
constexpr uint32_t kFileTypeCommandEnd = 3500;
constexpr uint32_t kConnectionCommandEnd = 3000;

// Goes in at the top of a menu that may already hold entries, which move down by two places.
void PutRemember(CMenuModel& menu, uint32_t id) {
    menu.Insert(0, id, LangText(kTextRemember));
    menu.InsertSeparator(1);
}

// The command of a stored "value plus one" choice: none for 0 (remember) or a value no entry has.
int64_t ChoiceCommand(int32_t stored, int (*command)(uint32_t)) {
    // Marked takes 0 as no command, so a negative stored number leaves the menu unmarked instead
    // of wrapping to a huge unsigned value. A stored 11 looks up the command of value 10.
    if (stored < 1) return 0;
    return command(static_cast<uint32_t>(stored - 1));
}

// QuickA is 1 but its setting has index 0. Default would wrap to a huge index, so callers sort it
// out first.
const IntSetting& QuickFilter(FileTypeTarget target) {
    return kSearchQuickFilters.at(static_cast<size_t>(target) - 1);
}

std::optional<uint32_t> ConnectionForCommand(int command) {
    const int first = static_cast<int>(kConnectionFilterCommand);
    if (command < first || command >= static_cast<int>(kConnectionCommandEnd)) return std::nullopt;
    return static_cast<uint32_t>(command - first);
}

// Takes the menu over and hands it back, so a builder can end in one return. The command is 64
// bits wide so that its range is tested before it is narrowed to a menu id.
std::unique_ptr<CMenuModel> Marked(std::unique_ptr<CMenuModel> menu, int64_t command) {
    if (command > 0 && command <= UINT32_MAX) menu->MarkPath(static_cast<uint32_t>(command));
    return menu;
}

}  // namespace

std::unique_ptr<CMenuModel> SearchPageFileTypeMenu(FileTypeTarget target,
                                                   const CSettingsStore& settings) {
    std::unique_ptr<CMenuModel> menu = MakeFileTypeMenu();
    if (target == FileTypeTarget::Default) {
        PutRemember(*menu, kCmdRememberFileType);
        const int64_t value = settings.Get(kSearchDefaultFileType);
        if (value == 0) return Marked(std::move(menu), kCmdRememberFileType);
        // The sum is made in 64 bits, so a large stored number cannot overflow. Stored 1 gives the
        // first file-type command and 3 the third; a negative number or one past the menu marks
        // the last entry.
        int64_t command = kFileTypeFilterCommand + value - 1;
        if (command > kLastFileTypeCommand || value < 0) command = kLastFileTypeCommand;
        return Marked(std::move(menu), command);
    }
    const int64_t value = settings.Get(QuickFilter(target));
    const int64_t last = kLastFileTypeCommand - kFileTypeFilterCommand;
    return Marked(std::move(menu),
                  value <= last ? kFileTypeFilterCommand + value : kLastFileTypeCommand);
}

std::unique_ptr<CMenuModel> SearchPageConnectionMenu(const CSettingsStore& settings) {
    std::unique_ptr<CMenuModel> menu = MakeConnectionMenu();
    PutRemember(*menu, kCmdRememberConnection);
    const int32_t value = settings.Get(kSearchDefaultConnType);
    if (value == 0) return Marked(std::move(menu), kCmdRememberConnection);
    // Choices run from 1 to the highest filter plus one; a value outside them marks the first
    // connection entry.
    const bool known = value >= 1 && value <= static_cast<int32_t>(kMaxConnectionFilter) + 1;
    return Marked(std::move(menu),
                  known ? kConnectionFilterCommand - 1 + value : kConnectionFilterCommand);
}

std::unique_ptr<CMenuModel> SearchPageAutoFSMenu(const CSettingsStore& settings) {
    auto menu = std::make_unique<CMenuModel>();
    for (size_t i = 0; i < std::size(kAutoFindMinutes); ++i) {
        const uint32_t m = kAutoFindMinutes[i];
        // Ids follow the position in the table, not the number of minutes, so reordering the table
        // changes which entry an id belongs to.
        menu->Append(static_cast<uint32_t>(kCmdAutoFS) + static_cast<uint32_t>(i),
                     m == 0 ? std::string(LangText(kTextNeverFS))
                            : std::string(LangText(kTextEvery)) + " " + std::to_string(m) + " " +
                                  LangText(kTextMinutes));
    }
    PutRemember(*menu, kCmdRememberAutoFS);
    const int32_t value = settings.Get(kSearchDefaultAutoFS);
    // 0 has to be caught here, since ChoiceCommand answers it with no command and nothing would be
    // marked.
    if (value == 0) return Marked(std::move(menu), kCmdRememberAutoFS);
    return Marked(std::move(menu), ChoiceCommand(value, AutoFSCommand));
}

std::unique_ptr<CMenuModel> SearchPageAutoEQMenu(const CSettingsStore& settings) {
    auto menu = std::make_unique<CMenuModel>();
    for (size_t i = 0; i < std::size(kAutoEnterQueueValues); ++i) {
        const uint32_t n = kAutoEnterQueueValues[i];
        menu->Append(static_cast<uint32_t>(kCmdAutoEQ) + static_cast<uint32_t>(i),
                     n == 0 ? std::string(LangText(kTextNeverEQ)) : std::to_string(n));
    }
    PutRemember(*menu, kCmdRememberAutoEQ);
    const int32_t value = settings.Get(kSearchDefaultAutoEQ);
    if (value == 0) return Marked(std::move(menu), kCmdRememberAutoEQ);
    return Marked(std::move(menu), ChoiceCommand(value, AutoEQCommand));
}

bool ApplySearchPageCommand(FileTypeTarget target, uint32_t command, CSettingsStore& settings) {
    const int32_t c = static_cast<int32_t>(command);
    // The target matters only for file-type commands. The third entry stores 3 for the default and
    // 2 for a quick button.
    if (command >= kFileTypeFilterCommand && command < kFileTypeCommandEnd) {
        if (target == FileTypeTarget::Default)
            settings.Set(kSearchDefaultFileType, c - kFileTypeFilterCommand + 1);
        else
            settings.Set(QuickFilter(target), c - kFileTypeFilterCommand);
        return true;
    }
    if (command == kCmdRememberFileType) {
        if (target != FileTypeTarget::Default) return false;
        settings.Set(kSearchDefaultFileType, 0);
        return true;
    }
    // The other menus: "Remember Last Selection" stores 0, an entry its value plus one.
    struct Choice {
        const IntSetting& key;
        uint32_t remember;
        std::optional<uint32_t> (*value)(int command);
    };
    static const Choice kChoices[] = {
        {kSearchDefaultConnType, kCmdRememberConnection, ConnectionForCommand},
        {kSearchDefaultAutoFS, kCmdRememberAutoFS, AutoFSForCommand},
        {kSearchDefaultAutoEQ, kCmdRememberAutoEQ, AutoEQForCommand}};
    for (const Choice& choice : kChoices) {
        if (command == choice.remember) {
            settings.Set(choice.key, 0);
            return true;
        }
        if (std::optional<uint32_t> value = choice.value(c)) {
            // A value of 0 is stored as 1 and so stays distinct from remembering.
            settings.Set(choice.key, static_cast<int32_t>(*value) + 1);
            return true;
        }
    }
    return false;
}

SearchPageLabels ReadSearchPageLabels(const CSettingsStore& settings) {
    // A stored choice is the value plus one; 0 remembers the last selection.
    const auto choice = [&](const IntSetting& key, int rememberSlot, auto format) {
        const int32_t v = settings.Get(key);
        // The one is taken off after the change to unsigned, so a negative stored number reaches
        // the formatter as a very large value.
        return v == 0 ? std::string(LangText(rememberSlot)) : format(static_cast<uint32_t>(v) - 1);
    };
    SearchPageLabels labels;
    labels.fileType = choice(kSearchDefaultFileType, kTextRememberFileType,
                             [](uint32_t v) { return FormatFileTypeFilterLabel(v); });
    labels.connection = choice(kSearchDefaultConnType, kTextRememberConnection,
                               [](uint32_t v) { return FormatConnectionFilterLabel(v); });
    labels.autoFS = choice(kSearchDefaultAutoFS, kTextRememberAutoFS,
                           [](uint32_t v) { return FormatAutoFSLabel(v); });
    labels.autoEQ = choice(kSearchDefaultAutoEQ, kTextRememberAutoEQ,
                           [](uint32_t v) { return FormatAutoEQLabel(v); });
    for (size_t n = 0; n < 3; ++n) {
        labels.quickFilters[n] =
            FormatFileTypeFilterLabel(static_cast<uint32_t>(settings.Get(kSearchQuickFilters[n])));
        labels.quickCaptions[n] = ReadQuickCaption(&settings, n);
    }
    return labels;
}
