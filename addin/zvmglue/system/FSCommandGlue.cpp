#include "zvmglue/host/HostCommandPolicy.h"

#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kCommandRefused = 2149;
constexpr const char kFSCommandPrefix[] = "FSCommand:";
// The request goes to no window: "FSCommand:" requests replace one another like window loads.
constexpr const char kNoWindow[] = "";

}  // namespace

namespace zvmglue {

void FSCommand__fscommand(ZvmCore* core, ScriptObject*, String* command, String* args) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    top->CheckNullArgument(command != nullptr ? command->toAtom() : kNullAtom, "command");
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    CorePlayer* player = host->player();
    if (player == nullptr) return;
    // Script errors unwind past this frame: what has a destructor ends before one is raised.
    bool allowed = false;
    {
        const StringUtf8Buffer text(command);
        allowed = FSCommandAllowed(player, context, text.c_str());
        if (allowed) {
            auto* request = new URLRequest;
            request->url = std::string(kFSCommandPrefix) + text.c_str();
            if (args != nullptr) {
                const StringUtf8Buffer data(args);
                request->postData = data.c_str();
            }
            request->hasTarget = true;
            request->target = kNoWindow;
            request->requestorContext = context;
            request->userInitiated = player->IsUserActionAllowed();
            // A request the queue refuses is released by it.
            (void)player->QueueURLRequest(request);
        }
    }
    if (!allowed) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kCommandRefused);
}

}  // namespace zvmglue
