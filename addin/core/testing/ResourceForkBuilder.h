#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds the bytes of a resource fork from resources of several types, in the layout the
// runtime reads.
class ResourceForkBuilder {
public:
    void Add(const char (&type)[5], int16_t id, const std::string& data);
    std::string Build() const;

private:
    struct Resource {
        std::string type;
        int16_t id;
        std::string data;
    };
    std::vector<Resource> m_resources;
};

// The data of a 'vers' resource with the given short version text.
std::string VersionResource(const std::string& shortText);
