#include "dwz/DwzJson.h"

#include <json/json.h>
#include <memory>

#include "core/splay/DwzTags.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"

namespace {

bool Rect(const Json::Value& v, SRECT* out) {
    if (!v.isArray() || v.size() != 4) return false;
    for (const Json::Value& n : v)
        if (!n.isInt()) return false;
    *out = SRECT{v[0].asInt(), v[1].asInt(), v[2].asInt(), v[3].asInt()};
    return true;
}

uint32_t Hex(const Json::Value& v, uint32_t fallback) {
    return v.isString() ? static_cast<uint32_t>(std::stoul(v.asString(), nullptr, 16)) : fallback;
}

GeomMatrix At(const Json::Value& v) {
    GeomMatrix m;
    m.a = 0x10000;
    m.d = 0x10000;
    m.tx = v.get("x", 0).asInt();
    m.ty = v.get("y", 0).asInt();
    return m;
}

}  // namespace

std::vector<uint8_t> DwzFromJson(const std::string& json, std::string* error) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string parseError;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &parseError) || !root.isObject()) {
        *error = parseError.empty() ? "not a JSON object" : "not JSON: " + parseError;
        return {};
    }
    SRECT frame;
    if (!Rect(root["frame"], &frame)) {
        *error = "frame must be [xmin, xmax, ymin, ymax]";
        return {};
    }
    try {
        DwzWriter movie(static_cast<uint8_t>(root.get("version", 8).asUInt()), frame,
                        static_cast<uint16_t>(root.get("rate", 12).asDouble() * 256));
        if (root.isMember("attributes")) movie.FileAttributes(root["attributes"].asUInt());
        if (root.isMember("background")) movie.SetBackgroundColor(Hex(root["background"], 0xFFFFFF));
        for (const Json::Value& s : root["shapes"]) {
            SRECT r;
            if (!Rect(s["rect"], &r)) {
                *error = "a shape's rect must be [xmin, xmax, ymin, ymax]";
                return {};
            }
            int32_t tag = s.get("tag", kTagDefineShape3).asInt();
            if (tag != kTagDefineShape && tag != kTagDefineShape2 && tag != kTagDefineShape3) {
                *error = "a shape's tag must be 2, 22 or 32";
                return {};
            }
            DwzShapeWriter shape(tag);
            shape.AddSolidFill(Hex(s["fill"], 0xFF000000u));
            shape.MoveTo(r.xmin, r.ymin);
            shape.SetFill0(1);
            shape.LineTo(r.xmax, r.ymin);
            shape.LineTo(r.xmax, r.ymax);
            shape.LineTo(r.xmin, r.ymax);
            shape.LineTo(r.xmin, r.ymin);
            movie.DefineShape(tag, static_cast<uint16_t>(s["id"].asUInt()), r, shape);
        }
        // A button shows one shape in all its states and hit area and runs its actions when it
        // is released over.
        for (const Json::Value& b : root["buttons"]) {
            DwzButtonRecord record;
            record.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
            record.id = static_cast<uint16_t>(b["shape"].asUInt());
            record.depth = 1;
            ActionAssembly a = AssembleActions(b.get("actions", "").asString());
            if (!a.error.empty()) {
                *error = "a button's actions: " + a.error;
                return {};
            }
            movie.DefineButton(static_cast<uint16_t>(b["id"].asUInt()), {record}, a.bytes);
        }
        for (const Json::Value& f : root["frames"]) {
            if (f.isMember("label")) movie.FrameLabel(f["label"].asString());
            for (const Json::Value& depth : f["remove"]) movie.RemoveObject2(static_cast<uint16_t>(depth.asUInt()));
            for (const Json::Value& p : f["place"]) {
                GeomMatrix m = At(p);
                movie.PlaceObject2(static_cast<uint16_t>(p["depth"].asUInt()), p["id"].asInt(), &m, nullptr, nullptr);
            }
            for (const Json::Value& p : f["move"]) {
                GeomMatrix m = At(p);
                movie.PlaceObject2(static_cast<uint16_t>(p["depth"].asUInt()), -1, &m, nullptr, nullptr, true);
            }
            if (f.isMember("actions")) {
                ActionAssembly a = AssembleActions(f["actions"].asString());
                if (!a.error.empty()) {
                    *error = "actions: " + a.error;
                    return {};
                }
                movie.DoAction(a.bytes);
            }
            movie.ShowFrame();
        }
        return movie.Finish(root.get("compressed", false).asBool());
    } catch (const std::exception& e) {  // jsoncpp's type errors, bad hex colours
        *error = e.what();
        return {};
    }
}
