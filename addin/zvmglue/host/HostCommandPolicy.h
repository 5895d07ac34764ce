#pragma once
// The host commands of script content ("FSCommand:" requests): which commands content may send.
#include <string>

class CorePlayer;
class SecurityContext;

// Whether the content may script out to its host. The program embeds its movie in no page, so
// no page's allowScriptAccess grants it: only content the user trusts locally may.
bool OutboundScriptingPermitted(CorePlayer* player, SecurityContext* context);
// The commands any content may send ("allowscale", "exec", "quit", "fullscreen", "trapAllKeys",
// compared exactly); any other needs the outbound-scripting permission.
bool FSCommandAllowed(CorePlayer* player, SecurityContext* context, const std::string& command);
