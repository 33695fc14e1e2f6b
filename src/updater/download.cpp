/*
 * Fetches the package of the pending release, verifies its signature and hands the result to the
 * update state. download_update prepares the request, a blocking job runs the transfer, and the
 * on_chunk callback collects the body, enforces the size limit and publishes progress along the
 * way. The job and the coroutine share one Transfer, which the coroutine reads again only after
 * the job has ended. Bytes become a Package only once the complete buffer has passed
 * verify_minisign; a failed transfer or verification becomes an UpdaterFailure.
 */
#include "updater/download.h"

#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "updater/minisign.h"
#include "updater/service.h"

namespace quillet::updater {

// Scans the table from the top. The number stays in the text even when no reason is known, as in
// "599 <unknown status code>".
std::string status_text(int status) {
  static const std::pair<int, const char*> kReasons[] = {{200, "OK"},
                                                         {201, "Created"},
                                                         {202, "Accepted"},
                                                         {204, "No Content"},
                                                         {300, "Multiple Choices"},
                                                         {301, "Moved Permanently"},
                                                         {302, "Found"},
                                                         {303, "See Other"},
                                                         {304, "Not Modified"},
                                                         {307, "Temporary Redirect"},
                                                         {308, "Permanent Redirect"},
                                                         {400, "Bad Request"},
                                                         {401, "Unauthorized"},
                                                         {403, "Forbidden"},
                                                         {404, "Not Found"},
                                                         {405, "Method Not Allowed"},
                                                         {408, "Request Timeout"},
                                                         {410, "Gone"},
                                                         {413, "Payload Too Large"},
                                                         {415, "Unsupported Media Type"},
                                                         {429, "Too Many Requests"},
                                                         {500, "Internal Server Error"},
                                                         {501, "Not Implemented"},
                                                         {502, "Bad Gateway"},
                                                         {503, "Service Unavailable"},
                                                         {504, "Gateway Timeout"}};
  std::string code = std::to_string(status);
  for (const auto& [n, reason] : kReasons) {
    if (n == status) return code + " " + reason;
  }
  return code + " <unknown status code>";
}

namespace {

// Puts the list into a throwaway response so that request headers are looked up by the same name
// matching as response headers.
bool has_header(const std::vector<platform::HttpHeader>& headers, std::string_view name) {
  platform::HttpResponse probe;
  probe.headers = headers;
  return probe.header(name).has_value();
}

// What the transfer's thread reports back.
struct Transfer {
  // Bytes accepted so far. It never exceeds the size limit, which the subtraction in on_chunk
  // relies on.
  uint64_t received = 0;
  SteadyTime last_publication{};
  std::optional<uint64_t> announced;
  std::string buffer;
  // Set just before on_chunk returns false and tested before the response, so the exact reason
  // wins over whatever send answers for the stopped transfer.
  std::optional<UpdaterFailure> refused;
};

}  // namespace

rt::Task<Outcome<>> download_update(shell::App& app, std::string label) {
  if (label != kMainLabel) co_return std::unexpected(std::string("forbidden"));
  auto service = app.state().get<UpdaterService>();
  auto state = app.state().get<UpdaterState>();
  if (!service || !state || !service->http) co_return std::unexpected(std::string("internal"));
  auto permit = state->try_begin_operation();
  if (!permit) co_return Outcome<>{};
  auto pending = state->pending_update();
  if (!pending) co_return std::unexpected(pending.error());
  if (!*pending) co_return std::unexpected(std::string("stale"));
  UpdateDescription update = std::move(**pending);
  // The description is built with the check timeout; the package transfer gets its own limit.
  update.timeout = service->timings.download_timeout;
  // Once this is published, the transfer's ending goes through publish_update_ready instead of
  // being returned as an error.
  if (auto started = state->publish_update_downloading(app.events()); !started) {
    co_return std::unexpected(started.error());
  }

  platform::HttpRequest request;
  request.url = update.url;
  request.headers = update.headers;
  if (!has_header(request.headers, "accept")) {
    request.headers.push_back({"Accept", "application/octet-stream"});
  }
  request.headers.push_back({"User-Agent", "quillet-updater/" + app.version()});
  request.timeout = update.timeout;
  request.follow_redirects = true;

  const Clock* clock = service->clock;
  const auto interval = service->timings.progress_interval;
  auto transfer = std::make_shared<Transfer>();
  // Backdating by one second lets the first chunk publish at once for any interval up to that
  // length: with 100 ms, the 1000 ms already elapsed pass the test.
  transfer->last_publication = clock->steady_now() - std::chrono::seconds(1);
  shell::Events* events = &app.events();

  const uint64_t limit = service->max_package_bytes;
  auto too_large = [limit] {
    return UpdaterFailure{UpdaterFailureKind::kOther,
                          "the package is larger than " + std::to_string(limit) + " bytes"};
  };
  // Called from within the blocking send, not on the coroutine. It captures by value, and the
  // shared_ptr keeps the Transfer alive for as long as a copy of the callback exists.
  auto on_chunk = [transfer, state, clock, interval, events, limit, too_large](
                      const platform::HttpResponse& head, std::string_view chunk) {
    if (head.status < 200 || head.status > 299) {
      transfer->refused =
          UpdaterFailure{UpdaterFailureKind::kDownloadStatus,
                         "Download request failed with status: " + status_text(head.status)};
      return false;
    }
    // Holds until a non-empty chunk has been accepted, so the announced length is taken from the
    // head at the start of the body and not again for later chunks.
    if (transfer->received == 0 && transfer->buffer.empty()) {
      transfer->announced = platform::parse_content_length(head.header("Content-Length"));
      // A package announced above the limit is refused before its body is taken.
      if (transfer->announced && *transfer->announced > limit) {
        transfer->refused = too_large();
        return false;
      }
    }
    // Written as a subtraction so that no sum can overflow. With a limit of 100 and 90 received, a
    // chunk of 10 is taken and one of 11 is refused. This also bounds a body whose Content-Length
    // is missing or too small.
    if (chunk.size() > limit - transfer->received) {
      transfer->refused = too_large();
      return false;
    }
    transfer->received += chunk.size();
    const auto now = clock->steady_now();
    // Chunks that arrive inside the interval are counted but not published, so the last published
    // progress may stay below the final size.
    if (now - transfer->last_publication >= interval) {
      (void)state->publish_update_progress(*events, transfer->received, transfer->announced);
      transfer->last_publication = now;
    }
    transfer->buffer.append(chunk);
    return true;
  };

  auto http = service->http;
  auto send = [http, request, on_chunk] {
    platform::HttpCallbacks callbacks;
    callbacks.on_chunk = on_chunk;
    return http->send(request, callbacks);
  };
  auto response = co_await app.runtime().run_blocking(std::move(send));

  std::expected<Package, UpdaterFailure> outcome = std::unexpected(UpdaterFailure{});
  if (transfer->refused) {
    outcome = std::unexpected(*transfer->refused);
  } else if (!response) {
    // However the transfer broke off (a refused connection, a body cut short), the download
    // failed on the network; only the time limit has a code of its own.
    UpdaterFailure failure = http_failure(response.error());
    if (failure.kind != UpdaterFailureKind::kHttpTimeout) failure.kind = UpdaterFailureKind::kHttp;
    outcome = std::unexpected(std::move(failure));
  } else if (response->status < 200 || response->status > 299) {
    // Covers an error reply that delivered no chunk, for which the status test in on_chunk never
    // ran.
    outcome = std::unexpected(
        UpdaterFailure{UpdaterFailureKind::kDownloadStatus,
                       "Download request failed with status: " + status_text(response->status)});
  } else if (auto verified =
                 verify_minisign(transfer->buffer, update.signature, service->settings.public_key);
             !verified) {
    outcome =
        std::unexpected(UpdaterFailure{UpdaterFailureKind::kSignature, verified.error().message});
  } else {
    if (!transfer->announced)
      transfer->announced = platform::parse_content_length(response->header("Content-Length"));
    // The buffer is moved, not copied, so a large package is not held in memory twice.
    outcome = Package(std::make_shared<const std::string>(std::move(transfer->buffer)));
  }
  // Releases a partial or rejected body before the outcome is published.
  transfer->buffer.clear();
  transfer->buffer.shrink_to_fit();
  // Takes success and failure alike: a bad signature ends in the state and the caller still gets
  // success, unless publishing itself fails.
  auto ready = state->publish_update_ready(app.events(), std::move(outcome));
  if (!ready) co_return std::unexpected(ready.error());
  co_return Outcome<>{};
}

}  // namespace quillet::updater
