#pragma once
// The Stage3D metrics a session sent after a position of its stream: one line per ".3d.as." record,
// its metric name, its type and its fields in order (fractions as %g); identities and stamps (fields
// named ...Id) become letters in order of first appearance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

// Calls visit(name, record) for each named record the session sent after `start`, in order.
template <typename Visit>
void ForEachNamedRecord(const std::string& sent, size_t start, Visit visit) {
    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint32_t>(sent.size()));
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        if (reader.position() <= start) continue;
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        const TlmValue* name = o != nullptr ? o->Member("name") : nullptr;
        if (name != nullptr && name->type() == kTlmString) visit(name->stringValue(), o);
    }
}

inline std::vector<std::string> Stage3DRecordLines(const std::string& sent, size_t start) {
    std::vector<std::string> records;
    std::map<std::string, char> letters;
    ForEachNamedRecord(sent, start, [&](const std::string& name, TlmTypedObject* o) {
        if (name.rfind(".3d.as.", 0) != 0) return;
        auto* value = dynamic_cast<TlmTypedObject*>(o->Member("value")->object());
        if (value == nullptr) {
            ADD_FAILURE() << name;
            return;
        }
        std::string line = name + " " + value->GetTraits()->ClassName();
        for (int32_t i = 0; i < value->GetTraits()->MemberCount(); ++i) {
            const std::string member = value->GetTraits()->MemberName(i);
            const TlmValue* field = value->Sealed(i);
            std::string text;
            if (field->type() == kTlmInteger || field->type() == kTlmDouble) {
                const double number = field->type() == kTlmInteger ? field->intValue() : field->doubleValue();
                text = std::to_string(int64_t(number));
                if (double(int64_t(number)) != number) {
                    char fraction[32];
                    std::snprintf(fraction, sizeof fraction, "%g", number);
                    text = fraction;
                }
                if (member.size() > 2 && member.compare(member.size() - 2, 2, "Id") == 0 && number != 0)
                    text = std::string(1, letters.emplace(text, char('A' + letters.size())).first->second);
            } else if (field->type() == kTlmTrue || field->type() == kTlmFalse) {
                text = field->type() == kTlmTrue ? "true" : "false";
            } else if (auto* bytes = dynamic_cast<TlmByteArray*>(field->object())) {
                text = "bytes" + std::to_string(bytes->length());
            } else {
                text = "?";
            }
            line += " " + member + "=" + text;
        }
        records.push_back(line);
    });
    return records;
}
