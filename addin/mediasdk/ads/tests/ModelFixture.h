#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelAdElement.h"

namespace mediasdk::testing {

inline kernel::UTF8String u(const std::string& s) { return kernel::UTF8String(uint64_t(s.size()), s.data()); }
inline std::string s(const kernel::UTF8String& v) { return std::string(adxml::view(v)); }

// A parsed document and its root element.
struct Doc {
    explicit Doc(const std::string& text) : doc(XmlDomDocument::create()) {
        EXPECT_EQ(doc->parse(text.c_str()), 0);
        root = doc->firstChildElement("");
    }
    ~Doc() { XmlDomDocument::destroy(doc); }
    XmlDomDocument* doc;
    XmlDomNode* root;
};

// "type url" for every record of every group, groups in their order.
inline std::vector<std::string> trackingOf(const TrackingBeaconTable* groups) {
    std::vector<std::string> out;
    for (uint32_t g = 0; g < groups->count(); ++g)
        for (uint32_t r = 0; r < (*groups)[g]->records->count(); ++r)
            out.push_back(std::to_string((*groups)[g]->eventType) + " " + s((*(*groups)[g]->records)[r]->url) +
                          ((*(*groups)[g]->records)[r]->appendParameters ? " +" : ""));
    return out;
}

}  // namespace mediasdk::testing
