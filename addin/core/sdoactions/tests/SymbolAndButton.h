#pragma once
// The pieces movies of the collection tests share: an empty sprite exported as "sym" and a button
// named "btn" on the root.
#include <cstdint>
#include <string>

#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

// Character 1 is the sprite; with a button, 2 is a 20 x 20 pixel box shown in every state of
// button 3, placed at depth 1.
inline void AddSymbolAndButton(DwzWriter& movie, uint8_t version, bool withButton) {
    constexpr uint16_t kSymbol = 1, kBox = 2, kButton = 3;
    DwzWriter symbol(version, SRECT{}, 0);
    symbol.ShowFrame();
    movie.DefineSprite(kSymbol, symbol);
    movie.ExportAssets({{kSymbol, "sym"}});
    if (!withButton) return;
    movie.DefineSolidBox(kBox, 400, 400, 0xFF0000FFu);
    DwzButtonRecord box;
    box.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    box.id = kBox;
    box.depth = 1;
    movie.DefineButton2(kButton, false, {box}, {});
    const std::string name = "btn";
    movie.PlaceObject2(1, kButton, nullptr, nullptr, &name);
}
