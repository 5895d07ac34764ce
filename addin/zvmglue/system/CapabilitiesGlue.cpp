#include "zvmglue/system/CapabilitiesGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerCapabilities.h"
#include "core/OSInfo.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "platform/osx/Mac/camera/ScreenInfo.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// Takes the one property asked for as the player fills its capabilities object.
class CapabilityPick : public CapabilitiesSink {
public:
    explicit CapabilityPick(const char* name) : m_name(name) {}
    void SetString(const char* name, const char* value) override {
        if (std::strcmp(name, m_name) != 0) return;
        value_.kind = CapabilityValue::kString;
        value_.text = value != nullptr ? value : "";
    }
    void SetBool(const char* name, bool value) override {
        if (std::strcmp(name, m_name) != 0) return;
        value_.kind = CapabilityValue::kBoolean;
        value_.boolean = value;
    }
    void SetNumber(const char* name, double value) override {
        if (std::strcmp(name, m_name) != 0) return;
        value_.kind = CapabilityValue::kNumber;
        value_.number = value;
    }
    CapabilityValue value_;

private:
    const char* m_name;
};

}  // namespace

void FillPlatformCapabilities(int32_t dwzVersion, CapabilitiesSink* sink) {
    sink->SetNumber("pixelAspectRatio", 1);
    sink->SetString("os", PlatformOsText().c_str());
    sink->SetString("cpuArchitecture", "x86");
    sink->SetString("manufacturer", dwzVersion >= 9 ? "Velnor Macintosh" : "Pemrik Macintosh");
    sink->SetString("screenColor", "color");
    // The language the administrator configured, else the system's preferred one.
    const CoreGlobals* globals = CoreGlobals::Instance();
    const std::string configured = globals != nullptr ? globals->settings().defaultLanguage : std::string();
    const char* language = !configured.empty() ? configured.c_str() : GetPreferredLanguage();
    sink->SetString("language", language != nullptr && IsSupportedLanguage(language) ? language : "en");
    sink->SetBool("hasIME", true);
    sink->SetBool("supports32BitProcesses", true);
    sink->SetBool("supports64BitProcesses", sizeof(void*) == 8);
    // The main display's size in pixels (none known: not set, read as 0).
    if (const std::optional<ScreenInfo> main = ScreenInfoProvider::Create()->GetMainScreen()) {
        sink->SetNumber("screenResolutionX", double(int64_t{main->right} - main->left));
        sink->SetNumber("screenResolutionY", double(int64_t{main->bottom} - main->top));
    }
}

std::string PlatformOsText() {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    GetOSVersionParts(&major, &minor, &patch);
    return "Linux " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

CapabilityValue LookupCapability(CorePlayer* player, int32_t dwzVersion, const char* name) {
    CapabilityPick pick(name);
    PlayerCapabilities record;
    if (player != nullptr) {
        if (player->serverString.empty()) player->BuildServerString();
        player->FillCapabilities(record, &pick);
    } else {
        CorePlayer standalone;
        standalone.BuildServerString();
        standalone.FillCapabilities(record, &pick);
    }
    FillPlatformCapabilities(dwzVersion, &pick);
    return pick.value_;
}

namespace zvmglue {

namespace {

// The C++ lookup ends, and its strings are gone, before a script string is made (which can
// throw).
struct PlainValue {
    CapabilityValue::Kind kind;
    bool boolean;
    double number;
    char text[1024];
    int32_t length;
};

void lookup(ZvmCore* core, String* name, PlainValue* out) {
    out->kind = CapabilityValue::kMissing;
    out->length = 0;
    if (name == nullptr) return;
    char key[128];
    StringUtf8Buffer utf8(name);
    std::strncpy(key, utf8.c_str(), sizeof key - 1);
    key[sizeof key - 1] = '\0';
    CorePlayer* player = PlayerCoreOf(core)->player();
    int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 40;
    CapabilityValue value = LookupCapability(player, version, key);
    out->kind = value.kind;
    out->boolean = value.boolean;
    out->number = value.number;
    size_t length = value.text.size() < sizeof out->text ? value.text.size() : sizeof out->text - 1;
    std::memcpy(out->text, value.text.data(), length);
    out->length = static_cast<int32_t>(length);
}

}  // namespace

bool Capabilities_lookupBoolean(ZvmCore* core, ScriptObject*, String* name) {
    PlainValue value;
    lookup(core, name, &value);
    return value.kind == CapabilityValue::kBoolean && value.boolean;
}

String* Capabilities_lookupString(ZvmCore* core, ScriptObject*, String* name) {
    PlainValue value;
    lookup(core, name, &value);
    if (value.kind != CapabilityValue::kString) return nullptr;
    return core->newStringUTF8(value.text, value.length);
}

double Capabilities_lookupNumber(ZvmCore* core, ScriptObject*, String* name) {
    PlainValue value;
    lookup(core, name, &value);
    return value.kind == CapabilityValue::kNumber ? value.number : 0;
}

}  // namespace zvmglue
