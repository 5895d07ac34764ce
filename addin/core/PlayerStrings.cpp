// The player's own interface texts: 72 strings by id (4000-4071) in 36 interface languages.
#include "core/PlayerStrings.h"

#include <cstring>

#include "core/CorePlayer.h"

namespace {

const char* const kEnglish[PlayerStrings::kStringCount] = {
    "Zoom In",
    "Zoom Out",
    "100%",
    "Show All",
    "Full Screen",
    "Quality",
    "Low",
    "Medium",
    "High",
    "Play",
    "Loop",
    "Rewind",
    "Forward",
    "Back",
    "Movie not loaded...",
    "Print...",
    "Show Redraw Regions",
    "Debugger",
    "Reload Movie",
    "Settings...",
    "Global Settings...",
    "About Velnor Zorvel Player %s...",
    "Undo",
    "Cut",
    "Copy",
    "Paste",
    "Delete",
    "Select All",
    "Open",
    "Open in new window",
    "Open in new tab",
    "Copy link location",
    "Bookmark link...",
    "Save link as...",
    "Copy Image",
    "Copy Image Location",
    "Save Image As...",
    "Record Audio",
    "Create Application Shortcut",
    "<p>This game wants to store data on your computer so that it plays faster and saves your progress. Allow it to "
    "use local storage?</p><p><a href='http://www.velnor.example/go/local_storage_help'>Learn More</a></p>",
    "Also create application shortcuts in these places:",
    "Create application shortcuts in these places:",
    "Add to Desktop",
    "Add to Start menu",
    "Pin to Taskbar",
    "Cancel",
    "OK",
    "Create Shortcuts",
    "by <a href='%1' target='_blank'><u><font color='#0000FF'>%2</font></u></a>",
    "Add to Local Storage in Zorvel Player",
    "Add shortcut to desktop",
    "Create a desktop shortcut for this application?",
    "A script in this movie is causing Velnor Zorvel Player to run slowly. If it continues to run, your computer may "
    "become unresponsive. Do you want to abort the script?",
    "Yes",
    "No",
    "Velnor Zorvel Player has stopped a potentially unsafe operation.",
    "The following local application on your computer or network:",
    "is trying to communicate with this Internet-enabled location:",
    "Pin to Start",
    "Add to Velnor Saldry",
    "<p>To play this content, allow it in the security preferences of Safari.</p><p><a "
    "href='http://www.velnor.example/go/safari_security_help'>Learn More</a></p>",
    "Find games with Velnor Saldry",
    "<p>This could not be added to the game panel: launch the panel and log in first, then try again.</p>",
    "WARNING: For content targeting Zorvel Player version 14 or higher, ExternalInterface escapes strings using JSON "
    "conventions. To maintain compatibility, content published to earlier Zorvel Player versions continues to use the "
    "legacy escaping behavior.",
    "<textformat leftmargin='2' rightmargin='2'>Do you trust this content to connect to the Internet?</textformat>",
    "Create Shortcut on Desktop",
    "Check for Updates...",
    "Your player needs to be updated before you can continue.",
    "Zorvel Player is out of date",
    "Update Now",
    "Later",
    "Your player is %d days out of date. Please update to continue.",
};

constexpr const char* kLanguages[PlayerStrings::kLanguageCount] = {
    "en", "cs", "de",    "es",    "fr", "it",    "ja", "ko", "nl", "pl", "pt",    "ru",
    "sv", "tr", "zh-CN", "zh-TW", "da", "pt-pt", "nb", "hu", "el", "fi", "en-gb", "ar",
    "he", "sk", "bg",    "sl",    "ro", "hr",    "uk", "lv", "lt", "th", "et",    "sr",
};

// Rows by language index. The translations are not in yet: every row carries the English texts,
// so that each language has all 72.
const char* const* const kRows[PlayerStrings::kLanguageCount] = {
    kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish,
    kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish,
    kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish,
    kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish, kEnglish,
};

}  // namespace

int32_t PlayerStrings::LanguageIndex(const char* code) {
    if (code == nullptr) return 0;
    if (std::strcmp(code, "en-GB") == 0)
        code = "en-gb";
    else if (std::strcmp(code, "pt-PT") == 0)
        code = "pt-pt";
    for (int32_t i = 0; i < kLanguageCount; ++i)
        if (std::strcmp(kLanguages[i], code) == 0) return i;
    return 0;
}

const char* PlayerStrings::Get(int32_t languageIndex, int32_t id) {
    if (languageIndex < 0 || languageIndex >= kLanguageCount) languageIndex = 0;
    // The ids are sorted and dense: the column of id 4000 + n is n.
    int32_t low = 0, high = kStringCount - 1, middle = 0;
    while (low <= high) {
        middle = (low + high) / 2;
        const int32_t at = kFirstId + middle;
        if (id < at)
            high = middle - 1;
        else if (id > at)
            low = middle + 1;
        else
            break;
    }
    if (kFirstId + middle != id) return nullptr;
    return kRows[languageIndex][middle];
}

const char* CorePlayer::GetLocalizedString(int32_t id) {
    if (uiLanguageIndex < 0) uiLanguageIndex = PlayerStrings::LanguageIndex(PlatformUILanguage());
    return PlayerStrings::Get(uiLanguageIndex, id);
}
