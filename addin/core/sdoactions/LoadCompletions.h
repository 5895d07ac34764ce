#pragma once

#include <functional>
#include <string>
#include <vector>

class ActionInterpreter;
class CorePlayer;
class ScriptObject;
class SecurityContext;
class URLRequest;

// The permission check of loads that legacy natives start: the player's data-access check first,
// then, for what it does not allow, the player's policy files when it has them. The completion
// runs exactly once, at once when the answer is known, else when the policy file is done.
using PermissionDone = std::function<void(bool allowed)>;
void CheckLegacyPermission(ActionInterpreter* interp, SecurityContext* requestor, const std::string& url,
                           const std::vector<std::string>& headerNames, PermissionDone done);
// The same check for a player's content of either engine.
void CheckLoadPermission(CorePlayer* player, SecurityContext* requestor, const std::string& url,
                         const std::vector<std::string>& headerNames, PermissionDone done);

// A LoadVars or XML load that waited for the check: queued when allowed, else the receiver's
// onData(undefined) runs and nothing is sent. Takes the request.
void LoadVarsPolicyDone(ActionInterpreter* interp, URLRequest* request, bool allowed);
// A MovieClipLoader load that waited for the check: queued whatever the verdict (the player's own
// checks and the loader's callbacks report a refusal). Takes the request.
void MovieClipLoaderPolicyDone(ActionInterpreter* interp, URLRequest* request);
// A loadSound that waited for the check: the load starts whatever the verdict (the player's own
// checks and onLoad report a refusal).
void SoundLoadPolicyDone(ActionInterpreter* interp, const std::string& url, ScriptObject* sound, int32_t flags,
                         SecurityContext* requestor);
