#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The callbacks a player's movies registered for the host to call, most recent first, names
// unique; replaced callbacks are kept until the table is cleared.
class ExternalCallbackTable {
public:
    // Script errors of registration.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kErrorNullArgument = 2007;
    static constexpr int32_t kErrorReplaceDenied = 2059;

    struct Callback {
        std::string name;
        const void* context = nullptr;  // the security context of the code that registered it
        const void* movie = nullptr;    // the legacy movie that registered it (null: the script VM)
        bool nullClosure = false;
        std::function<std::string(const std::string& request)> invoke;
    };
    // Whether code of the first context may access content of the second.
    using AccessCheck = std::function<bool(const void* from, const void* to)>;

    // kOk, or the error to raise; a name that cannot be called from a page script is refused
    // like a missing one.
    int32_t Add(Callback callback, const AccessCheck& canAccess);
    const Callback* Find(const std::string& name) const;
    // The host's call: the callback's reply, or false when no callback has that name.
    bool Invoke(const std::string& name, const std::string& request, std::string* reply) const;
    size_t size() const { return m_callbacks.size(); }
    size_t replacedCount() const { return m_replaced.size(); }
    void Clear();
    // A legacy movie unloads: the callbacks it registered go, from both lists.
    void RemoveMovie(const void* movie);

private:
    std::vector<std::shared_ptr<Callback>> m_callbacks;
    std::vector<std::shared_ptr<Callback>> m_replaced;
};
