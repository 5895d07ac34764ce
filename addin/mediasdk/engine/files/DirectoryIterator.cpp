#include "mediasdk/engine/files/DirectoryIterator.h"

#include <string>

#include "mediasdk/engine/files/FileCalls.h"
#include "mediasdk/engine/files/FilePath.h"

namespace mediasdk {

DirectoryIterator::~DirectoryIterator() {
    if (m_stream != nullptr) closedir(m_stream);
}

DIR* DirectoryIterator::open(const kernel::UTF8String& path) {
    std::string name = filecalls::toStd(path);
    filecalls::normalise(&name);
    if (m_stream != nullptr) closedir(m_stream);
    m_directory = filecalls::fromStd(name);
    m_stream = opendir(name.c_str());
    return m_stream;
}

SharedHandle<FilePath> DirectoryIterator::next() {
    if (m_stream == nullptr) return {};
    dirent* entry = readdir(m_stream);
    if (entry == nullptr) return {};
    // Joined to the directory, so the entry names the file there whatever the current directory.
    std::string name = filecalls::toStd(m_directory);
    if (name.empty() || name.back() != '/') name += '/';
    name += entry->d_name;
    SharedHandle<FilePath> path = m_fileSystem->newPath();
    path->setPath(filecalls::fromStd(name));
    return path;
}

}  // namespace mediasdk
