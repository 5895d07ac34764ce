// A legacy object's variables as the query of a URL or the body of a form post. It lives with the
// legacy engine, whose objects and conversions it walks.
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/ZorvelString.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/ScriptObjectIterator.h"
#include "core/sdoactions/ScriptVariable.h"

void ZorvelString::AppendVariablesAsQuery(CorePlayer* player, ScriptObject* object, int movieVersion, bool post) {
    // A text that already holds a query (or a pair) goes on with '&'.
    bool fresh = std::strpbrk(c_str(), "?&=") == nullptr;
    const bool useCodePage = player->legacyScript != nullptr && LegacyUsesCodepage(player->legacyScript);
    ScriptObjectIterator variables(object);
    while (const ScriptVariable* variable = variables.Next()) {
        const ScriptString* name = variable->Name();
        if (name == nullptr || name->text.starts_with('$') || (variable->GetFlags() & kVarDontEnum) != 0) continue;
        // Copied first: the conversion may run script that changes the variables.
        const std::string key = name->text;
        const std::string value = player->AtomToString(variable->Value());
        if (fresh) {
            if (!post) AppendChar('?');
            fresh = false;
        } else {
            AppendChar('&');
        }
        AppendEscaped(key.c_str(), movieVersion, true, useCodePage);
        AppendChar('=');
        AppendEscaped(value.c_str(), movieVersion, true, useCodePage);
    }
}
