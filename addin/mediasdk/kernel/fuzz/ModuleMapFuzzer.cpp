// The "--modulemap" launch arguments: input split at zero bytes into arguments, every other one
// preceded by "--modulemap".
#include <cstdint>
#include <string>
#include <vector>

#include "mediasdk/kernel/ModuleMap.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += char(data[i]);
    }
    std::vector<std::string> args;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i % 2 == 0) args.push_back("--modulemap");
        args.push_back(pieces[i]);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    kernel::Array<kernel::ModuleMapEntry*> map;
    kernel::parseModuleMap(int32_t(argv.size()), argv.data(), &map);
    for (uint32_t i = 0; i < map.count(); ++i)
        if (map[i]->name.length() == 0 || map[i]->path.length() == 0 || map[i]->path.data()[0] == ':') __builtin_trap();
    kernel::freeModuleMap(&map);
    return 0;
}
