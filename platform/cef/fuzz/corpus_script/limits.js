function f(n) { return n ? f(n - 1) + 1 : 0; } try { f(1e6); } catch (e) { e.message; }
new Uint8Array(new ArrayBuffer(16)).fill(7);
