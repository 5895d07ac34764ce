#pragma once
// Device fonts: the player's generic font names mapped to families, comma-separated name lists
// resolved through fontconfig with a process-wide cache, a real match told from fontconfig's
// substitute, the installed fonts listed for script, and the ascent correction of the generic
// fonts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kFontNameCapacity = 256;

// The font a name list resolved to.
struct DeviceFont {
    std::string family;  // the family fontconfig matched (the substitute's for an unknown name)
    std::string file;
    int index = 0;
};

struct DeviceFontStyle {
    bool bold = false;
    bool italic = false;
};

// fontconfig's match of one family (empty: none) in a style.
DeviceFont MatchDeviceFontFamily(const std::string& family, const DeviceFontStyle& style);

// Copies the alias target of a generic name ("_sans", "_serif", "_typewriter" and the three
// Japanese names, in UTF-8 or Shift-JIS; ASCII letters in any case), or the name itself, into
// dest (kFontNameCapacity bytes). The Japanese targets depend on the content's version.
void MapDeviceFontAlias(char* dest, const char* name, int version);
// fontconfig's generic family for a Latin generic name ("_sans" sans-serif, "_serif" serif,
// "_typewriter" monospace; any letter case), else null.
const char* FontconfigGenericFamily(const char* name);
// The text engine's alias of a generic name (UTF-8 names only), or the name itself.
const char* MapTextEngineFontAlias(const char* name);
// Resolves a comma-separated name list (empty: "Times Roman"): the first entry fontconfig knows,
// else the last entry as fontconfig substitutes it; a generic name whose target is not installed
// takes fontconfig's generic family of its kind (Japanese ones with the language "ja"). False only for an entry that is
// neither UTF-8 nor Shift-JIS.
bool FindDeviceFont(const char* list, int version, DeviceFont* out);
// Whether a matched family is the one fontconfig gives for a name it does not know.
bool IsFallbackFont(const DeviceFont& font);
// The installed fonts' names, in fontconfig's order, without names beginning with "." and
// without "LastResort".
std::vector<std::string> EnumerateDeviceFonts();
// The ascent of a generic Latin font ("_sans", "_serif", "_typewriter", any letter case; a list
// keeps its ascent) corrected for the format's stored height (negative twips for pixels).
int AdjustGenericAscent(const char* fontName, int height, int ascent);
// Empties the lookup cache (it is also emptied when it grows to its limit).
void ClearDeviceFontCache();
size_t DeviceFontCacheSize();
