#pragma once

// The callback thread of one connection: sink callbacks are packed into tasks and run here,
// one at a time, in the order they were handed in, so that no transport thread ever calls the
// application. After stop() a task handed in runs at once on the caller's thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zmp {

namespace NsZmpConnector {

class CTaskDispacher {
 public:
  CTaskDispacher();
  ~CTaskDispacher();
  CTaskDispacher(const CTaskDispacher&) = delete;
  CTaskDispacher& operator=(const CTaskDispacher&) = delete;

  // Starts the worker; once, right after construction. Thread-creation errors propagate.
  void start();

  // Queues callback(arguments...) with copies of the arguments (temporaries are moved in).
  // A task runs once, so its copies are handed on as rvalues: the callback may take them by
  // value, by const reference or by rvalue reference. A member function may be given with the
  // object as first argument. Returns the number of queued tasks, 0 when the task ran at once
  // because the dispatcher is stopping.
  template <typename F, typename... Args>
  std::size_t enqueue(F&& callback, Args&&... arguments) {
    Task task([callback = std::forward<F>(callback),
               bound = std::tuple<std::decay_t<Args>...>(std::forward<Args>(arguments)...)]() mutable {
      std::apply(callback, std::move(bound));
    });
    return enqueueTask(std::move(task));
  }

  // Ends the worker after the task it is running; the queued tasks are not run. From the
  // worker itself (an owner destroyed by its own last task) the thread is let go instead of
  // joined.
  void stop();

  // True on the worker thread, where a task must not wait for another task.
  bool onWorkerThread() const { return m_WorkerId.load() == std::this_thread::get_id(); }

 private:
  // A task that may hold move-only arguments.
  class Task {
   public:
    Task() = default;
    template <typename F>
    explicit Task(F&& body) : m_Body(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(body))) {}
    void operator()() { m_Body->run(); }
    explicit operator bool() const { return m_Body != nullptr; }

   private:
    struct Body {
      virtual ~Body() = default;
      virtual void run() = 0;
    };
    template <typename F>
    struct Holder final : Body {
      explicit Holder(F body) : m_F(std::move(body)) {}
      void run() override { m_F(); }
      F m_F;
    };
    std::unique_ptr<Body> m_Body;
  };

  // Shared with the worker so that it stays valid when a task destroys the dispatcher.
  struct State {
    std::mutex m_QueueMutex;  // guards m_Queue and m_Stop, and is the wait's mutex
    std::condition_variable m_WakeCondition;
    bool m_Stop = false;
    std::deque<Task> m_Queue;
  };

  std::size_t enqueueTask(Task task);
  static void InternalExecutor(std::shared_ptr<State> state);
  static void runGuarded(Task& task);

  std::shared_ptr<State> m_State;
  std::thread m_Thread;
  std::atomic<std::thread::id> m_WorkerId{};
};

}  // namespace NsZmpConnector

}  // namespace zmp
