#pragma once

// Makes every TSafeThread run its entry inside the page heap: a heap entry frame and the thread's
// deferred-free scope, so that an out-of-memory abort ends the entry, gives back the locks it
// holds and the thread still clears its flags. An entry an aborted heap does not let in is
// skipped; without any heap the entry runs as it is. CoreGlobals::InitGC installs it, before
// any thread of the runtime starts; idempotent.
void InstallThreadHeapEntry();
