#pragma once

namespace mediasdk {

// Gives the SDK root its makers of this library's resolvers, generators, tag decoders and
// ad-server settings (KSDK::createContentResolver and the others). Call once, before the first
// such factory call; later calls change nothing.
void installSignallingFactories();

}  // namespace mediasdk
