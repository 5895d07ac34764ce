#pragma once

// The natives manifest: one row per method declared `native`, which the native generator reads
// to make the thunks and the id constants of the VM's native tables, and one row per class that
// carries `[native(...)]` metadata. Text, one row a line, fields apart by a tab:
//   class   <class> <class index> <key=value>...
//   method  <class> <member> <method|getter|setter|static> <result(param,...)> <defaults> <method index>
// Defaults are the declared default values in source form joined by ',', or '-' without any.

#include <cstdint>
#include <string>
#include <vector>

struct NativeRow {
    enum Kind { kClass, kMethod } kind = kMethod;
    std::string cls;
    std::string member;
    std::string memberKind;          // method, getter, setter or static
    std::string signature;           // "Number(int,String)"
    std::string defaults;            // "2,\"x\"" or "-"
    std::vector<std::string> meta;   // class rows: key=value
    uint32_t index = 0;              // method index, or class index for class rows
};

std::string formatManifest(const std::vector<NativeRow>& rows);
