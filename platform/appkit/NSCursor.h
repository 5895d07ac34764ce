// The pointer's cursor shape, as last set (main thread only).
#pragma once

enum class NSCursorKind { arrow, pointingHand };

class NSCursor {
 public:
  static void set(NSCursorKind kind) { current_ = kind; }
  static NSCursorKind current() { return current_; }

 private:
  static inline NSCursorKind current_ = NSCursorKind::arrow;
};
