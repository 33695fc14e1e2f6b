/*
 * Performs one blocking HTTPS exchange per send() on a fresh libcurl handle and judges itself
 * where the body ends. A Transfer on the stack of send() is the state its libcurl callbacks share:
 * on_header rebuilds the response head, on_body counts and delivers bytes, on_progress polls for
 * cancellation. Once the announced length has arrived, on_body aborts the transfer on purpose, so
 * send() looks at the Transfer's flags before it takes a curl error for a failure.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "runtime/handle.h"

namespace quillet::platform {
namespace {

using Easy = Handle<CURL, curl_easy_cleanup>;
using HeaderList = Handle<curl_slist, curl_slist_free_all>;

struct Transfer {
  const HttpCallbacks* callbacks = nullptr;
  HttpResponse response;
  // Tells a stop asked for by on_chunk from other write errors, since libcurl reports both with
  // the same code.
  bool stopped_by_sink = false;
  // The body's length as the final head announces it, read at its first byte (or at the end
  // when it has none); nothing when unknown.
  bool length_read = false;
  std::optional<uint64_t> expected;
  // Counts only bytes accepted by on_chunk or stored in the body, after the cut at the expected
  // length.
  uint64_t received = 0;
  // The announced length arrived and the transfer was ended here.
  bool complete = false;
};

// These statuses carry no body even when a length is announced. Without this check a 304 with
// "Content-Length: 500" would fail in send() as 0 of 500 bytes.
bool bodyless(int status) {
  return status == 204 || status == 304 || (status >= 100 && status < 200);
}

// Runs at most once per response head. The flag is separate from `expected` because "length
// unknown" is also a final answer.
void read_length(Transfer& t) {
  if (t.length_read) return;
  t.length_read = true;
  // A chunked body carries its own framing; any "Content-Length" beside it means nothing.
  if (t.response.header("Transfer-Encoding") || bodyless(t.response.status)) return;
  t.expected = parse_content_length(t.response.header("Content-Length"));
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// libcurl hands over one complete header line per call, not null-terminated. Any return value
// other than the full size would abort the transfer, so lines that are not understood are still
// reported as consumed.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response head (after a redirect or an interim 1xx): start over.
    t->response.headers.clear();
    t->length_read = false;
    t->expected.reset();
    t->received = 0;
    const auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the first space is at index 8, so the three characters from
    // index 9 give 404. A line without a space gives 0.
    t->response.status = space == std::string_view::npos
                             ? 0
                             : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return size * count;
  }
  const auto colon = line.find(':');
  // The blank line that closes the head has no colon and is skipped. The split is at the first
  // colon, so a value such as "12:30" keeps its own.
  if (colon != std::string_view::npos) {
    t->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  read_length(*t);
  std::string_view chunk(data, size * count);
  // Bytes past the announced length belong to no response.
  if (t->expected) {
    // With an announced length of 0, the first stray byte ends the transfer here, before on_chunk
    // or the body sees it.
    if (t->received >= *t->expected) {
      t->complete = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // With 10 bytes expected and 8 received, a chunk of 5 is cut to its first 2.
    chunk = chunk.substr(0, std::min<uint64_t>(chunk.size(), *t->expected - t->received));
  }
  if (t->callbacks->on_chunk) {
    if (!t->callbacks->on_chunk(t->response, chunk)) {
      t->stopped_by_sink = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    t->response.body.append(chunk);
  }
  t->received += chunk.size();
  if (t->expected && t->received == *t->expected) {
    // The whole body is here: a server that keeps the connection open is not waited for.
    t->complete = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// A nonzero result makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which kind_of turns into
// kCancelled. An unset `cancelled` callback means the transfer goes on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->callbacks->cancelled && t->callbacks->cancelled() ? 1 : 0;
}

// CURLE_WRITE_ERROR is also what on_body's deliberate stops produce; send() sorts those out first.
// CURLE_UNSUPPORTED_PROTOCOL covers a redirect to something other than https.
HttpFailure kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::kTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::kCancelled;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpFailure::kInsecure;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
      return HttpFailure::kBody;
    default:
      return HttpFailure::kTransport;
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : m_options(std::move(options)) {}

  HttpResult send(const HttpRequest& request, const HttpCallbacks& callbacks) override {
    if (!is_https_url(request.url)) {
      return std::unexpected(
          HttpError{HttpFailure::kInsecure, "only https URLs are allowed: " + request.url});
    }
    Easy easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpError{HttpFailure::kTransport, "curl_easy_init failed"});
    CURL* c = easy.get();
    Transfer transfer;
    transfer.callbacks = &callbacks;
    char error_text[CURL_ERROR_SIZE] = {};

    HeaderList headers;
    auto add_header = [&headers](const std::string& line) {
      // The append returns the list's head, or null with the old list left intact. The head stays
      // the same after the first append, so the owner lets go of it before taking it back;
      // otherwise it could free the list it is about to hold.
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (next == nullptr) return false;
      (void)headers.release();
      headers.reset(next);
      return true;
    };
    // One exchange per connection: with the length judged here, a body of unknown length ends
    // only when the server closes, and a server told so closes after its answer.
    bool ok = add_header("Connection: close");
    for (const auto& h : request.headers) ok = ok && add_header(h.name + ": " + h.value);
    if (!ok) return std::unexpected(HttpError{HttpFailure::kTransport, "out of memory"});

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // libcurl refuses values such as "-5" or "" outright and reads "0x10" as 0; the rules of
    // `parse_content_length` apply instead.
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, m_options.ca_file->c_str());
    // Limits the whole transfer, connecting and body included; libcurl takes 0 as no limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress reports are off by default, and without them on_progress would not be called and
    // cancelling would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // The size is given explicitly because the body may contain zero bytes, where libcurl would
      // otherwise stop measuring.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      // libcurl keeps this pointer without copying, so the request body must stay unchanged until
      // curl_easy_perform returns.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(c);
    // An error after `complete` is on_body's own stop with the whole body in hand, so it counts as
    // success.
    if (code != CURLE_OK && !transfer.complete) {
      HttpFailure kind = transfer.stopped_by_sink ? HttpFailure::kCancelled : kind_of(code);
      std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      return std::unexpected(HttpError{kind, std::move(message)});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    // Does nothing if on_body already read the length. It matters for a response without a single
    // body byte, whose missing body would otherwise go unnoticed.
    read_length(transfer);
    // libcurl was told to ignore the length, so it reports success when a server announces 100
    // bytes and closes after 40. This check turns that into a kBody failure.
    if (transfer.expected && transfer.received < *transfer.expected) {
      return std::unexpected(HttpError{
          HttpFailure::kBody, "the connection closed after " + std::to_string(transfer.received) +
                                  " of " + std::to_string(*transfer.expected) + " bytes"});
    }
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(transfer.response);
  }

 private:
  HttpClientOptions m_options;
};

}  // namespace

Result<std::shared_ptr<HttpClient>> make_http_client(const HttpClientOptions& options) {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  // Global set-up has to come before the first easy handle. It is tried once per process, and its
  // result is kept, so after a failure later calls report the same error.
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK)
    return fail(std::string("curl_global_init failed: ") + curl_easy_strerror(init));
  return std::shared_ptr<HttpClient>(std::make_shared<CurlHttpClient>(options));
}

}  // namespace quillet::platform
