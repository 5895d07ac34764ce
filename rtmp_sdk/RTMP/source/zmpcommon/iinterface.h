#pragma once

#include <memory>

namespace zmp {

// Root of every interface of the RTMP library. Objects are made by factory functions and held
// in shared pointers; interfaces derive from this one virtually so that one object has one root.
class IInterface {
 public:
  // Classes that keep a weak self-reference override this to hand out their own shared
  // pointer; the root has none.
  virtual std::shared_ptr<IInterface> sharedPtr() { return {}; }
  virtual ~IInterface() = default;
};

}  // namespace zmp
