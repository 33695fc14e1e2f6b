#include "runtime/runtime.h"

#include <pthread.h>

namespace quillet::rt {

Runtime::Runtime(unsigned workers, unsigned blocking)
    : m_workers(1, workers, "quillet-worker"),
      m_blocking(static_cast<int>(blocking), blocking, "quillet-block") {}

void Runtime::shutdown() {
  m_workers.stop();
  m_blocking.stop();
  m_workers.join();
  m_blocking.join();
}

Runtime::Pool::Pool(int concurrency_hint, unsigned threads, const char* name)
    : m_context(concurrency_hint), m_keep(asio::make_work_guard(m_context)) {
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    m_threads.emplace_back([this, name] {
      pthread_setname_np(pthread_self(), name);  // at most 15 bytes, or it is refused
      m_context.run();
    });
  }
}

// A worker waiting on a timer or a queue ends at once; what never ran is destroyed with the
// context.
void Runtime::Pool::stop() {
  m_keep.reset();
  m_context.stop();
}

void Runtime::Pool::join() {
  for (auto& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
  m_threads.clear();
}

}  // namespace quillet::rt
