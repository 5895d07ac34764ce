#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A movie from a JSON scene:
//
//   {"version": 8, "frame": [0, 11000, 0, 8000], "rate": 12, "compressed": false,
//    "background": "336699", "attributes": 0,
//    "shapes": [{"id": 1, "tag": 32, "fill": "FFCC0000", "rect": [0, 2000, 0, 2000]}],
//    "frames": [{"label": "intro", "actions": "gotoFrame 1",
//                "place": [{"depth": 1, "id": 1, "x": 1000, "y": 1000}],
//                "move": [{"depth": 1, "x": 5000, "y": 3000}], "remove": [1]}]}
//
// Shapes are filled rectangles (colour as hex ARGB) defined before the first frame; actions are
// assembler text; coordinates are twips. Empty bytes and *error on a bad scene.
std::vector<uint8_t> DwzFromJson(const std::string& json, std::string* error);
