/*
 * Plays back scripted exchanges: `send` records the request and picks a reply under the mutex,
 * then delivers its chunks with the lock released. A handler, while set, takes precedence and
 * leaves the queued replies untouched.
 */
#include "platform/fake/http.h"

namespace quillet::platform::fake {

HttpResult FakeHttpClient::send(const HttpRequest& request, const HttpCallbacks& callbacks) {
  FakeReply reply;
  {
    std::unique_lock lock(m_mutex);
    m_requests.push_back(request);
    if (m_handler) {
      // The handler is copied and run unlocked, so it can call `push`, `set_handler` or `requests`
      // on this client without deadlocking.
      auto handler = m_handler;
      lock.unlock();
      reply = handler(request);
    } else if (!m_replies.empty()) {
      reply = std::move(m_replies.front());
      m_replies.pop_front();
    } else {
      return std::unexpected(HttpError{HttpFailure::kTransport, "no scripted reply"});
    }
  }
  // Checked after the reply is taken, so a refused URL is still recorded and uses up a queued
  // reply.
  if (!is_https_url(request.url)) {
    return std::unexpected(
        HttpError{HttpFailure::kInsecure, "only https URLs are allowed: " + request.url});
  }
  HttpResponse response;
  response.status = reply.status;
  response.headers = reply.headers;
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (reply.before_chunk) reply.before_chunk(i);
    // Asked after the hook, so a cancellation made in `before_chunk(1)` stops chunk 1 when chunk 0
    // is already delivered.
    if (callbacks.cancelled && callbacks.cancelled()) {
      return std::unexpected(HttpError{HttpFailure::kCancelled, "cancelled"});
    }
    if (callbacks.on_chunk) {
      if (!callbacks.on_chunk(response, reply.chunks[i])) {
        return std::unexpected(HttpError{HttpFailure::kCancelled, "stopped by the receiver"});
      }
    } else {
      response.body += reply.chunks[i];
    }
  }
  if (reply.error) return std::unexpected(*reply.error);
  return response;
}

void FakeHttpClient::push(FakeReply reply) {
  std::lock_guard lock(m_mutex);
  m_replies.push_back(std::move(reply));
}

void FakeHttpClient::set_handler(std::function<FakeReply(const HttpRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

}  // namespace quillet::platform::fake
