// Hands arbitrary bytes to a legacy LocalConnection's listener as a message taken from the block:
// the header is read, the sender checked (the listener's allowDomain answers from the domain it
// is given), the arguments decoded and the listener's method called, which reads them and
// stores one into another. The listener's movie is a local file, as the seeds' senders are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NoLocalConnectionBlocks.h"
#include "PrivateFileRoot.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/CorePlayerInstall.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GCHeap.h"

namespace {

void Quiet(void*, const std::string&) {}

// lc = new LocalConnection(); lc.say = function(a, b, c) { trace(a); a.x = b; trace(c.x); };
// lc.allowDomain = function(d) { return d.length > 3; };
const std::vector<uint8_t>& ListenerMovie() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string say = "defineFunction \"\" \"a\" \"b\" \"c\" sayEnd\n"
                                "push \"a\"\ngetVariable\ntrace\n"
                                "push \"a\"\ngetVariable\npush \"x\"\npush \"b\"\ngetVariable\nsetMember\n"
                                "push \"c\"\ngetVariable\npush \"x\"\ngetMember\ntrace\nsayEnd:\n";
        const std::string allow = "defineFunction \"\" \"d\" allowEnd\n"
                                  "push \"d\"\ngetVariable\npush \"length\"\ngetMember\npush 3\ngreater\nreturn\n"
                                  "allowEnd:\n";
        const std::string script = "push \"lc\"\npush 0\npush \"LocalConnection\"\nnewObject\nsetVariable\n"
                                   "push \"lc\"\ngetVariable\npush \"say\"\n" +
                                   say + "setMember\npush \"lc\"\ngetVariable\npush \"allowDomain\"\n" + allow +
                                   "setMember\n";
        DwzWriter movie(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
        movie.DoAction(AssembleActions(script).bytes);
        movie.ShowFrame();
        return movie.Finish(false);
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateFileRoot();
    if (size > 40960) return 0;
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    InstallCorePlayerHooks();
    ActionPlayer player;
    KeepOffLocalConnectionBlocks(&player);
    ActionInterpreter& in = player.Interpreter();
    in.SetTraceSink(&Quiet, nullptr);
    in.SetActionBudget(20000);
    const std::vector<uint8_t>& movieBytes = ListenerMovie();
    ScriptPlayer& movie = *player.RootMovie();
    movie.SetURL("file:///home/u/r.dwz");
    movie.SetExpectedLength(static_cast<int32_t>(movieBytes.size()));
    movie.PushData(movieBytes.data(), static_cast<int32_t>(movieBytes.size()), 1);
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    player.DoActions(0);
    const ScriptAtom lc = in.GetMember(in.ClipAtom(&movie), "lc");
    if (lc.IsObject()) ReceiveLegacyLocalConnectionMessage(&player, lc.GetObject(), data, size);
    return 0;
}
