// The security contexts of the player's movies.
#include "core/CorePlayer.h"
#include "core/SecurityContextTable.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"

SecurityContext* CorePlayer::MovieSecurityContext(ScriptPlayer* movie) {
    if (movie == nullptr || movie->URL()[0] == 0 || movie->Version() <= 0) return nullptr;
    // A local movie that asks for the network says so in its file attributes.
    const int32_t network = (movie->FileAttributes() & kDwzAttrUseNetwork) != 0 ? SecurityContextTable::kNetworkUse
                                                                                : SecurityContextTable::kNetworkDefault;
    return SecurityContexts().CreateContext(movie->URL(), movie->Version(), movie->ScriptsRunInVM(), network, movie);
}
