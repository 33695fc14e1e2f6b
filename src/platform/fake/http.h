#pragma once

// A scripted HTTP client for tests: each request is recorded and answered by the handler, or,
// without one, by the queued replies in order. A reply's body can come in chunks with a hook
// run before each chunk (tests advance a ManualClock there).

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"

namespace quillet::platform::fake {

struct FakeReply {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::vector<std::string> chunks;
  // Set to fail the exchange (after the chunks) instead of answering.
  std::optional<HttpError> error;
  std::function<void(size_t chunk_index)> before_chunk;

  static FakeReply ok(std::string body, int status = 200) {
    FakeReply r;
    r.status = status;
    r.chunks.push_back(std::move(body));
    return r;
  }
  static FakeReply status_only(int status) {
    FakeReply r;
    r.status = status;
    return r;
  }
  static FakeReply failure(HttpFailure kind, std::string message = "scripted failure") {
    FakeReply r;
    r.error = HttpError{kind, std::move(message)};
    return r;
  }
};

class FakeHttpClient final : public HttpClient {
 public:
  HttpResult send(const HttpRequest& request, const HttpCallbacks& callbacks) override;

  void push(FakeReply reply);
  // Answers every request (instead of the queue) while set.
  void set_handler(std::function<FakeReply(const HttpRequest&)> handler);
  std::vector<HttpRequest> requests() const;

 private:
  mutable std::mutex m_mutex;
  std::deque<FakeReply> m_replies;
  std::function<FakeReply(const HttpRequest&)> m_handler;
  std::vector<HttpRequest> m_requests;
};

}  // namespace quillet::platform::fake
