#pragma once

// The player's version text, as scripts read it in $version; kept below the player so that the
// network code can name the player to the servers it meets.
inline constexpr const char* kPlayerVersionText = "MAC 2020,10,3,64";
