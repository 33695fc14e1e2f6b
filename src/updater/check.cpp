/*
 * Asks the release endpoint whether a newer version exists and records the answer in the shared
 * update state. The background loop goes through run_update_check, which takes the operation
 * permit, announces the check, awaits check_update_endpoint and publishes what came back.
 * check_update_endpoint itself publishes nothing, so install_update can also use it for a fresh
 * look at the manifest. A failed request or a bad manifest ends up as a code in the state, not as
 * an error of the task.
 */
#include "updater/check.h"

#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"
#include "updater/manifest.h"
#include "updater/service.h"

namespace quillet::updater {

rt::Task<EndpointAnswer> check_update_endpoint(shell::App& app) {
  auto service = app.state().get<UpdaterService>();
  if (!service) co_return std::unexpected(std::string("internal"));
  if (service->packaged) co_return std::unexpected(std::string("unsupported"));
  if (!service->http) {
    co_return std::unexpected(
        classify_update_error({UpdaterFailureKind::kOther, "the HTTPS client could not be built"}));
  }
  const auto origin = url_origin(service->settings.endpoint);
  if (!origin) {
    diagnostic("업데이트 실패: the release endpoint is not a URL: " + service->settings.endpoint);
    co_return std::unexpected(std::string("configuration"));
  }

  platform::HttpRequest request;
  request.url = *origin + kReleasePath;
  request.headers = {{"Cache-Control", "no-cache"},
                     {"Accept", "application/json"},
                     {"User-Agent", "quillet-updater/" + app.version()}};
  request.timeout = service->timings.check_timeout;
  request.follow_redirects = true;

  auto http = service->http;
  // The job captures its own copies of the client handle and the request; the blocking send runs
  // through run_blocking while this coroutine is suspended.
  auto send = [http, request] { return http->send(request); };
  auto response = co_await app.runtime().run_blocking(std::move(send));
  if (!response) co_return std::unexpected(classify_update_error(http_failure(response.error())));
  // An empty optional is a successful answer meaning no update. 204 would pass the range check
  // below, yet it brings no manifest to parse, so it is answered first.
  if (response->status == 204) co_return std::optional<UpdateDescription>{};
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(
        classify_update_error({UpdaterFailureKind::kReleaseStatus,
                               "could not fetch a valid release JSON from the remote (status " +
                                   std::to_string(response->status) + ")"}));
  }
  auto read = read_release_manifest(response->body, app.version(), platform_keys());
  if (!read) co_return std::unexpected(classify_update_error(read.error()));
  if (!*read) co_return std::optional<UpdateDescription>{};
  UpdateDescription update = std::move(**read);
  // A manifest whose download URL has any scheme but https is refused here, before the update can
  // reach the state or a download.
  if (url_scheme(update.url) != std::optional<std::string>("https")) {
    co_return std::unexpected(classify_update_error(
        {UpdaterFailureKind::kManifestFormat, "the download URL is not https: " + update.url}));
  }
  update.headers = {{"Cache-Control", "no-cache"}};
  update.timeout = service->timings.check_timeout;
  co_return std::optional<UpdateDescription>(std::move(update));
}

rt::Task<Outcome<>> run_update_check(shell::App& app, SkipWhenReady skip) {
  auto service = app.state().get<UpdaterService>();
  auto state = app.state().get<UpdaterState>();
  if (!service || !state) co_return std::unexpected(std::string("internal"));
  if (service->packaged) co_return std::unexpected(std::string("unsupported"));
  auto permit = state->try_begin_operation();
  // Without the permit nothing is done, and the call still counts as success.
  if (!permit) co_return Outcome<>{};
  if (skip == SkipWhenReady::kYes) {
    auto package = state->downloaded_package();
    if (!package) co_return std::unexpected(package.error());
    if (*package) co_return Outcome<>{};
  }
  if (auto checking = state->publish_update_checking(app.events()); !checking) {
    co_return std::unexpected(checking.error());
  }
  auto found = co_await check_update_endpoint(app);
  // A failed check is a success here once its code is published: "network", for example, lands in
  // the state and the caller gets an empty Outcome. Only a failure to publish is returned.
  auto published = found ? state->publish_update_check(app.events(), std::move(*found))
                         : state->publish_update_check_failure(app.events(), found.error());
  if (!published) co_return std::unexpected(published.error());
  co_return Outcome<>{};
}

rt::Task<void> run_automatic_update_check(shell::App& app) {
  auto service = app.state().get<UpdaterService>();
  if (!service) co_return;
  const auto first = service->timings.first_check_delay;
  const auto interval = service->timings.check_interval;
  co_await rt::sleep_for(first);
  for (;;) {
    auto outcome = co_await run_update_check(app, SkipWhenReady::kYes);
    if (!outcome) diagnostic("자동 업데이트 확인 실패: " + outcome.error());
    // The pause starts after the check has ended, so one round lasts the interval plus the check's
    // own time.
    co_await rt::sleep_for(interval);
  }
}

void start_update_checks(shell::App& app) {
  auto service = app.state().get<UpdaterService>();
  if (!service || service->packaged) return;
  app.runtime().spawn(run_automatic_update_check(app));
}

}  // namespace quillet::updater
