#pragma once

// Argument lists: the values after a command's fixed fields, written as AMF0 values back to
// back with no count, length or terminator.

#include <memory>

#include "zmpcommon/bytebuffer.h"
#include "zmpconnector/propertyvalue.h"

namespace zmp {

namespace NsZmpConnector::NsAmf {

// A new buffer of exactly the encoded length; an empty list gives a buffer of length 0. An
// empty value is written as null. `arguments` must not be empty.
std::shared_ptr<IByteBuffer> getSerializedUserArguments(std::shared_ptr<TValueList> arguments);

// The non-null values in order (null and undefined arguments are dropped); references may
// name values of earlier arguments. An empty or missing payload gives an empty pointer. A
// value that can not be decoded ends the list: the values before it are kept.
std::shared_ptr<TValueList> getDeserializedUserArguments(std::shared_ptr<IByteBuffer> payload);

}  // namespace NsZmpConnector::NsAmf

}  // namespace zmp
