#include "RunErrors.h"

#include <charconv>
#include <utility>

namespace zvmrun {

std::string errorMeaning(int id) {
    static const std::pair<int, const char*> kMeanings[] = {
        {1006, "the value called is not a function"},
        {1007, "the value constructed with new is not a constructor"},
        {1009, "a property or method was used on null"},
        {1010, "a property or method was used on undefined"},
        {1023, "the stack overflowed (too deep a recursion)"},
        {1034, "a value could not be converted to the type it was given"},
        {1037, "a method cannot be assigned to"},
        {1056, "the property cannot be created on this object"},
        {1063, "the function was called with the wrong number of arguments"},
        {1065, "the name is not defined"},
        {1069, "the property does not exist on this object and it has no default value"},
        {1074, "the property is read-only"},
        {1115, "the class cannot be constructed"},
        {1125, "the index is out of range"},
    };
    for (const auto& [known, meaning] : kMeanings)
        if (known == id) return meaning;
    return {};
}

std::string explainedFault(const std::string& fault) {
    // "<Class> #<id>: Error #<id>": the message is the bare id.
    const std::string bare = "Error #";
    const std::size_t hash = fault.find(" #");
    if (hash == std::string::npos) return fault;
    int id = 0;
    const char* digits = fault.data() + hash + 2;
    const auto [end, error] = std::from_chars(digits, fault.data() + fault.size(), id);
    if (error != std::errc()) return fault;
    const std::string idText = std::string(digits, end);
    const std::string message = ": " + bare + idText;
    const std::size_t at = static_cast<std::size_t>(end - fault.data());
    if (fault.compare(at, message.size(), message) != 0) return fault;
    const std::size_t after = at + message.size();
    if (after < fault.size() && fault[after] != ' ') return fault;
    const std::string meaning = errorMeaning(id);
    if (meaning.empty()) return fault;
    return fault.substr(0, at) + ": " + meaning + fault.substr(after);
}

}  // namespace zvmrun
