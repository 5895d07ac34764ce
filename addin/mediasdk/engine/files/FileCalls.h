#pragma once

#include <cstdint>
#include <string>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// The file service's shared steps over POSIX: errno to result codes, path text, resolving and
// the permission check. Used inside the service's own files.
namespace filecalls {

int32_t mapErrno(int error);
// pathconf's limit for "/", computed once; 4096 when it gives none.
int64_t pathLimit();

std::string toStd(const kernel::UTF8String& text);
kernel::UTF8String fromStd(const std::string& text);

// Backslashes become "/", then the path is resolved; a path that does not exist is kept as it is
// (result 0); other failures give their code and leave path unchanged.
int32_t normalise(std::string* path);
std::string parentOf(const std::string& normalised);

enum Access { kRead = 0, kWrite = 1, kReadWrite = 2 };
// A path that exists passes; for a missing one its parent's mode bits decide.
bool permitted(const std::string& path, Access access);

}  // namespace filecalls

}  // namespace mediasdk
