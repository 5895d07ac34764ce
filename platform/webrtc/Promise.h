// A one-shot result that arrives later: resolved with a value or rejected with an error, once.
// Continuations run on the thread that settles the promise, or at once on the caller's thread when
// it is settled already; never under the promise's lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webrtc {

struct Error {
  std::string description;
};

namespace detail {
struct Unit {};
template <typename T>
struct PromiseValue {
  using type = T;
};
template <>
struct PromiseValue<void> {
  using type = Unit;
};
}  // namespace detail

template <typename T>
class Promise {
 public:
  using Value = typename detail::PromiseValue<T>::type;
  using OnResolved = std::function<void(const Value&)>;
  using OnRejected = std::function<void(const Error&)>;

  Promise() : state_(std::make_shared<State>()) {}

  static Promise resolved(Value value = Value{}) {
    Promise p;
    p.resolve(std::move(value));
    return p;
  }
  static Promise rejected(Error error) {
    Promise p;
    p.reject(std::move(error));
    return p;
  }

  // The first of resolve and reject wins; later calls do nothing.
  void resolve(Value value = Value{}) const { settle(std::move(value), std::nullopt); }
  void reject(Error error) const { settle(std::nullopt, std::move(error)); }

  // Adds a continuation; either callback may be empty.
  const Promise& then(OnResolved onResolved, OnRejected onRejected = {}) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->settled) {
      state_->waiting.push_back({std::move(onResolved), std::move(onRejected)});
      return *this;
    }
    lock.unlock();
    run({std::move(onResolved), std::move(onRejected)});
    return *this;
  }

  bool settled() const {
    std::lock_guard lock(state_->mutex);
    return state_->settled;
  }

 private:
  struct Continuation {
    OnResolved onResolved;
    OnRejected onRejected;
  };
  struct State {
    std::mutex mutex;
    bool settled = false;
    std::optional<Value> value;
    std::optional<Error> error;
    std::vector<Continuation> waiting;
  };

  void settle(std::optional<Value> value, std::optional<Error> error) const {
    std::vector<Continuation> waiting;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->settled) return;
      state_->settled = true;
      state_->value = std::move(value);
      state_->error = std::move(error);
      waiting.swap(state_->waiting);
    }
    for (auto& c : waiting) run(std::move(c));
  }

  // Value and error are written once, before `settled`, and never again: read without the lock.
  void run(Continuation c) const {
    if (state_->value) {
      if (c.onResolved) c.onResolved(*state_->value);
    } else if (c.onRejected) {
      c.onRejected(*state_->error);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace webrtc
