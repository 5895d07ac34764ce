#include "zsc/driver/LibraryDefinitions.h"

#include "vm/opcodes/AbcFormat.h"
#include "zsc/abc/AbcBuilder.h"
#include "zsc/asm/Disassembler.h"

bool readLibraryDefinitions(const std::vector<uint8_t>& bytes, std::set<std::string>& out, std::string& error) {
    AbcBuilder abc;
    error = readAbc(bytes.data(), bytes.size(), abc);
    if (!error.empty()) return false;
    const auto text = [&](uint32_t index) {
        return index >= 1 && index <= abc.strings().size() ? abc.strings()[index - 1] : std::string();
    };
    for (size_t s = 0; s < abc.scriptCount(); ++s) {
        for (const AbcTrait& trait : abc.scriptAt(static_cast<uint32_t>(s)).traits) {
            if (trait.name < 1 || trait.name > abc.multinames().size()) continue;
            const AbcMultiname& name = abc.multinames()[trait.name - 1];
            if (name.ns < 1 || name.ns > abc.namespaces().size()) continue;
            const auto& [kind, uri] = abc.namespaces()[name.ns - 1];
            if (kind != kNsPackage) continue;
            const std::string package = text(uri), local = text(name.name);
            if (!local.empty()) out.insert(package.empty() ? local : package + "." + local);
        }
    }
    return true;
}
