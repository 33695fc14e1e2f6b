/*
 * Gives updater tests an application whose HTTP client, installer launch and install environment
 * are fakes that tests can steer and inspect. UpdaterTest creates the parts as members; SetUp
 * wires them into the service and then registers service, state and guard with the app, so code
 * that is handed only the app can reach them. Tests set failure texts or flags before a call and
 * afterwards read the recorded launches, counters or events.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/fake/http.h"
#include "shell/fake/fake_app.h"
#include "support/pump.h"
#include "update_guard/update_guard.h"
#include "updater/install_environment.h"
#include "updater/minisign.h"
#include "updater/service.h"
#include "updater/updater_state.h"

namespace quillet::updater::testing {

inline std::string data_file(const std::string& name) {
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/tests/native/updater/data/" + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FakeLauncher final : public InstallerLauncher {
 public:
  Result<> launch(const std::string& package) override {
    // Recorded before the failure check, so a refused launch is listed too.
    launched.push_back(package);
    if (!failure.empty()) return fail(failure);
    return {};
  }
  std::vector<std::string> launched;
  // Empty means launches succeed; other text becomes the error message.
  std::string failure;
};

// Each operation that can fail has its own failure text, and an empty text means success. Flags
// and counters are atomic and may be changed while work runs on another thread; the texts are
// plain strings and must be set before such work starts.
class FakeInstallEnvironment final : public InstallEnvironment {
 public:
  std::expected<bool, std::string> has_active_timer() override {
    if (!timer_failure.empty()) return std::unexpected(timer_failure);
    return active_timer.load();
  }
  rt::Task<std::expected<int64_t, std::string>> count_running_focus() override {
    if (!focus_failure.empty()) co_return std::unexpected(focus_failure);
    co_return running_focus.load();
  }
  rt::Task<std::expected<void, std::string>> save_focus_stage() override {
    // Counts attempts, including those that then fail, as window_saves does.
    focus_saves += 1;
    if (!focus_save_failure.empty()) co_return std::unexpected(focus_save_failure);
    co_return std::expected<void, std::string>{};
  }
  std::expected<void, std::string> save_window_state() override {
    window_saves += 1;
    if (!window_save_failure.empty()) return std::unexpected(window_save_failure);
    return {};
  }
  // exchange returns the previous value, so the first caller gets true and later ones get false
  // until clear_exit_busy runs.
  bool try_set_exit_busy() override { return !busy.exchange(true); }
  void clear_exit_busy() override { busy.store(false); }
  // The counter is raised before it is returned, so the first id is 1.
  uint64_t next_request_id() override { return ++counter; }

  std::atomic<bool> active_timer{false};
  std::atomic<int64_t> running_focus{0};
  std::string timer_failure, focus_failure, focus_save_failure, window_save_failure;
  std::atomic<int> focus_saves{0}, window_saves{0};
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> counter{0};
};

inline const char* kEndpoint = "https://updates.test/updates/beta/latest.json";

class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    app.window_set.add("main");
    app.window_set.add("companion");
    // This public key matches the signature that manifest() embeds, so the fixture package
    // verifies with these settings.
    service->settings = {kEndpoint, encode_base64(data_file("test.pub"))};
    service->http = http;
    service->installer = launcher;
    service->environment = env;
    // Passed by address: the service does not own the clock.
    service->clock = &clock;
    app.shared.manage(service);
    app.shared.manage(state);
    app.shared.manage(guard);
  }

  // A manifest offering `version` with the fixture package's signature.
  static std::string manifest(const std::string& version = "1.1.0",
                              const std::string& url = "https://updates.test/package.bin") {
    // The signature belongs to package.bin whatever version or url is given, so a download passes
    // verification only if the fake server answers with package(). Just the two-part platform key
    // is listed.
    return nlohmann::json{
        {"version", version},
        {"notes", "새 기능"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature()}}}}}}
        .dump();
  }
  static std::string signature() { return encode_base64(data_file("package.bin.ed.minisig")); }
  static std::string package() { return data_file("package.bin"); }

  // Collects payloads in log order and leaves out which window each event went to.
  std::vector<nlohmann::json> changes() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : app.event_log.named(kUpdaterChanged)) out.push_back(e.payload);
    return out;
  }

  shell::fake::FakeApp app;
  // Must stay declared above state, whose initializer uses it, because members are built in
  // declaration order.
  ManualClock clock;
  std::shared_ptr<platform::fake::FakeHttpClient> http =
      std::make_shared<platform::fake::FakeHttpClient>();
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
  std::shared_ptr<FakeInstallEnvironment> env = std::make_shared<FakeInstallEnvironment>();
  std::shared_ptr<UpdaterService> service = std::make_shared<UpdaterService>();
  std::shared_ptr<UpdaterState> state = std::make_shared<UpdaterState>("1.0.0", false, clock);
  std::shared_ptr<update_guard::UpdateGuard> guard = std::make_shared<update_guard::UpdateGuard>();
};

}  // namespace quillet::updater::testing
