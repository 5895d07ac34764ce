// Sandbox bridges read from another security context: script there gets a door that hands out
// copies only, and the bridge's owner keeps its own objects untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Security/SecurityContext.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/tests/ScriptRunner.h"

namespace {

using Lines = std::vector<std::string>;

// The owner offers a bridge on a loader's LoaderInfo; Shared keeps both for the later programs.
const char* const kOwner = R"(
package { public class Shared { public static var info: Object; public static var bridge: Object; } }
import zorvel.display.Loader;
var child: Object = {name: 'child'};
var bridge: Object = {
    n: 5,
    shared: child,
    pair: {a: child, b: child},
    greet: function(who: Object): Object { who.seen = true; return {text: 'hi ' + who.name, who: who}; },
    fail: function(): void { throw new Error('bridge broke', 77); },
    echo: function(f: Function): Object { return f({from: 'bridge'}); }
};
Shared.info = new Loader().contentLoaderInfo;
Shared.info.parentSandboxBridge = bridge;
Shared.bridge = bridge;
trace('owner', Shared.info.parentSandboxBridge == bridge);
)";

const char* const kGuest = R"(
import zorvel.utils.getDefinitionByName;
import zorvel.system.Security;
var shared: Object = getDefinitionByName('Shared');
var bridge: Object = shared.bridge;
var door: Object = shared.info.parentSandboxBridge;
trace('door', door == bridge, door == shared.info.parentSandboxBridge, door.n);
var pair: Object = door.pair;
trace('shared child', pair.a == pair.b, pair.a == bridge.shared, pair.a.name);
door.n = 9;
trace('write', bridge.n, door.n, delete door.n, bridge.n, 'n' in door, 'greet' in door, 'none' in door);
var who: Object = {name: 'guest'};
var answer: Object = door.greet(who);
trace('call', answer.text, who.seen, answer.who == who);
var greet: Function = door.greet;
trace('function', greet == bridge.greet, greet(who).text, who.seen);
try { door.fail(); trace('no throw'); } catch (e: *) { trace('thrown', e.message, e == null); }
var mine: Object = {};
trace('callback', door.echo(function(o: Object): Object { mine.got = o.from; return o; }).from, mine.got);
var names: Array = [];
var own: int = 0;
for (var k: String in door) {
    names.push(k);
    var v: * = door[k];
    if (v === bridge.shared || v === bridge.pair || v === bridge.greet) own++;
}
names.sort();
trace('enumerate', names.join(','), own);
var given: Object = {x: 1};
var copies: Array = Security.duplicateSandboxBridgeInputArguments(Security, [given, given, 'text']);
trace('input', copies.length, copies[0] == given, copies[0] == copies[1], copies[0].x, copies[2]);
trace('refused', Security.duplicateSandboxBridgeInputArguments(null, [1]),
      Security.duplicateSandboxBridgeOutputArgument(5, given));
var out: Object = Security.duplicateSandboxBridgeOutputArgument(Security, given);
trace('output', out == given, out.x);
try { shared.info.parentSandboxBridge = {n: 0}; } catch (e: SecurityError) { trace('replace', e.errorID); }
)";

const char* const kOwnerAgain = R"(
import zorvel.utils.getDefinitionByName;
var shared: Object = getDefinitionByName('Shared');
trace('owner again', shared.info.parentSandboxBridge == shared.bridge, shared.bridge.n, shared.bridge.shared.seen);
)";

TEST(SandboxDoor, AnotherContextReadsTheBridgeThroughCopiesOnly) {
    SecurityContext guest;
    guest.sandboxType = SecurityContext::kRemote;
    SecurityContext* owner = nullptr;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = true;
    options.beforeEach = [&](PlayerZvmCore* core, size_t index) {
        if (index == 0) owner = core->contentSecurityContext();
        core->SetContentSecurityContext(index == 1 ? &guest : owner);
    };
    ScriptRun run = RunPrograms({kOwner, kGuest, kOwnerAgain}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "owner true",
                             "door false false 5",
                             "shared child true false child",
                             "write 5 5 false 5 true true false",
                             "call hi guest undefined false",
                             "function false hi guest undefined",
                             "thrown bridge broke false",
                             "callback bridge bridge",
                             "enumerate echo,fail,greet,n,pair,shared 0",
                             "input 3 false true 1 text",
                             "refused null null",
                             "output false 1",
                             "replace 3206",
                             "owner again true 5 undefined",
                         }));
}

}  // namespace
