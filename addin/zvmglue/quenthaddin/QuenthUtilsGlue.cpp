// RecordingParams' and QuenthUtils' natives: the core globals' recording duration and pause
// clock, the player's request maps, the launch mode and the active speaker.
#include <string>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/player/PlayerRequestMaps.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglueNatives.h"

namespace {

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer utf8(text);
    return std::string(utf8.c_str(), size_t(utf8.length()));
}

// A name or value the header line cannot carry is left out, with a trace.
void Refused(const char* what) { PlayerTrace("QuenthUtils: a %s that cannot be sent was ignored", what); }

}  // namespace

namespace zvmglue {

int32_t RecordingParams_getDuration(ZvmCore*, ScriptObject*) { return CoreGlobals::RecordingDuration(); }
void RecordingParams_setDuration(ZvmCore*, ScriptObject*, int32_t value) { CoreGlobals::SetRecordingDuration(value); }
void RecordingParams_pause(ZvmCore*, ScriptObject*) { CoreGlobals::PauseRecording(); }
void RecordingParams_resume(ZvmCore*, ScriptObject*) { CoreGlobals::ResumeRecording(); }
bool RecordingParams_isPaused(ZvmCore*, ScriptObject*) { return CoreGlobals::IsRecordingPaused(); }
uint32_t RecordingParams_totalPausedTime(ZvmCore*, ScriptObject*) {
    return uint32_t(CoreGlobals::RecordingPauseClock().GetPausedTotal());
}

void QuenthUtils_addCookie(ZvmCore*, ScriptObject*, String* name, String* value) {
    if (!PlayerRequestMaps::SetCookie(Utf8(name), Utf8(value))) Refused("cookie");
}
void QuenthUtils_clearCookies(ZvmCore*, ScriptObject*) { PlayerRequestMaps::ClearCookies(); }
void QuenthUtils_removeCookie(ZvmCore*, ScriptObject*, String* name) { PlayerRequestMaps::RemoveCookie(Utf8(name)); }
void QuenthUtils_addRequestHeader(ZvmCore*, ScriptObject*, String* name, String* value) {
    if (!PlayerRequestMaps::SetRequestHeader(Utf8(name), Utf8(value))) Refused("request header");
}
void QuenthUtils_clearRequestHeaders(ZvmCore*, ScriptObject*) { PlayerRequestMaps::ClearRequestHeaders(); }
void QuenthUtils_removeRequestHeader(ZvmCore*, ScriptObject*, String* name) {
    PlayerRequestMaps::RemoveRequestHeader(Utf8(name));
}

uint32_t QuenthUtils_getActiveSpeaker(ZvmCore*, ScriptObject*) {
    const int32_t speaker = CoreGlobals::ActiveSpeaker();
    return speaker < 0 ? 0u : uint32_t(speaker);
}

String* QuenthUtils_launchMode(ZvmCore* core, ScriptObject*) {
    const std::string mode = CoreGlobals::LaunchMode();
    return core->newStringUTF8(mode.data(), int32_t(mode.size()));
}

}  // namespace zvmglue
