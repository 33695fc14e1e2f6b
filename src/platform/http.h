#pragma once

// HTTPS requests for the updater and the usage upload. `send` blocks the calling thread until
// the exchange ends, so callers run it on the runtime's blocking pool. Only https URLs are
// accepted: anything else fails before a byte is sent. Certificate and host verification are
// always on; redirects are followed only when the request asks for it, and only to https.
//
// The body's length is judged here, not by the transport: a "Content-Length" that
// `parse_content_length` reads ends the body after that many bytes (a connection that closes
// sooner is kBody), and any other value leaves the body running to the end of the connection.
//
// Thread-safe: one client may serve several requests at once from different threads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // Covers the whole exchange: connecting, the response head and the complete body.
  std::chrono::milliseconds timeout{15'000};
  bool follow_redirects = false;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  // Empty when the caller took the body chunk by chunk.
  std::string body;

  // The first header of this name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpFailure {
  kInsecure,   // the URL is not https (refused before sending)
  kTimeout,    // the time limit passed
  kTransport,  // connection, TLS or protocol failure
  kBody,       // the body could not be received or decoded
  kCancelled,  // the caller's cancel test answered true
};

struct HttpError {
  HttpFailure kind = HttpFailure::kTransport;
  std::string message;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

struct HttpCallbacks {
  // When set, the body goes here chunk by chunk (with the head received so far) instead of into
  // the response; answering false stops the transfer with kCancelled.
  std::function<bool(const HttpResponse& head, std::string_view chunk)> on_chunk;
  // Polled while the transfer runs; true abandons it with kCancelled.
  std::function<bool()> cancelled;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  [[nodiscard]] virtual HttpResult send(const HttpRequest& request,
                                        const HttpCallbacks& callbacks = {}) = 0;
};

struct HttpClientOptions {
  // A CA bundle trusted in place of the system's. Only tests set it (a CA made for the run).
  std::optional<std::filesystem::path> ca_file;
};

// The libcurl client. Fails when libcurl cannot be initialised.
[[nodiscard]] Result<std::shared_ptr<HttpClient>> make_http_client(
    const HttpClientOptions& options);

// "Content-Length": an optional "+", then digits only, fitting 64 bits; anything else (or no
// header) is an unknown length.
std::optional<uint64_t> parse_content_length(std::optional<std::string_view> value);

// Whether `url` begins with the https scheme (case-insensitive) followed by "://".
bool is_https_url(std::string_view url);

}  // namespace quillet::platform
