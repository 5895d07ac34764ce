#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A value as it crosses to and from the host: the kinds the XML value forms can carry.
struct ExternalValue {
    enum Kind { kUndefined, kNull, kBoolean, kNumber, kString, kDate, kArray, kObject, kException };

    Kind kind = kUndefined;
    bool boolean = false;
    double number = 0;                                     // numbers, and dates in milliseconds since 1970
    std::string text;                                      // strings (UTF-8) and the text of an exception
    std::vector<std::shared_ptr<ExternalValue>> elements;  // arrays
    std::vector<std::pair<std::string, std::shared_ptr<ExternalValue>>> members;  // objects, in order

    static std::shared_ptr<ExternalValue> Make(Kind kind) {
        auto value = std::make_shared<ExternalValue>();
        value->kind = kind;
        return value;
    }
    static std::shared_ptr<ExternalValue> Number(double number) {
        auto value = Make(kNumber);
        value->number = number;
        return value;
    }
    static std::shared_ptr<ExternalValue> String(std::string text) {
        auto value = Make(kString);
        value->text = std::move(text);
        return value;
    }
    static std::shared_ptr<ExternalValue> Boolean(bool flag) {
        auto value = Make(kBoolean);
        value->boolean = flag;
        return value;
    }
};
