#include "zsc/codegen/NativeManifest.h"

std::string formatManifest(const std::vector<NativeRow>& rows) {
    std::string out = "# zsc natives manifest 1\n";
    for (const NativeRow& r : rows) {
        if (r.kind == NativeRow::kClass) {
            out += "class\t" + r.cls + "\t" + std::to_string(r.index);
            for (const std::string& m : r.meta) out += "\t" + m;
        } else {
            out += "method\t" + r.cls + "\t" + r.member + "\t" + r.memberKind + "\t" + r.signature + "\t" +
                   r.defaults + "\t" + std::to_string(r.index);
        }
        out += "\n";
    }
    return out;
}
