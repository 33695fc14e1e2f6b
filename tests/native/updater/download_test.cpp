/*
 * Checks the command that downloads a found release, from the request through progress events to
 * the signature check. A package is kept only once its signature is verified; after a failure the
 * state goes back to available with an error code, so the download can be tried again. Time comes
 * from a clock that the tests advance between chunks, which makes the number of progress events
 * exact. The parser for the content length is tested on its own at the end.
 */
#include "updater/download.h"

#include <gtest/gtest.h>

#include "commands/updater.h"
#include "runtime/diagnostics.h"
#include "updater_fixture.h"

namespace quillet::updater {
namespace {

using platform::HttpFailure;
using platform::fake::FakeReply;
using quillet::testing::run_pumping;
using testing::UpdaterTest;

class DownloadTest : public UpdaterTest {
 protected:
  // The download needs a release found earlier, so one is published here. The log is cleared
  // afterwards so that tests see the events of the download alone.
  void SetUp() override {
    UpdaterTest::SetUp();
    UpdateDescription d;
    d.version = "1.1.0";
    d.url = "https://updates.test/package.bin";
    d.signature = signature();
    d.headers = {{"Cache-Control", "no-cache"}};
    ASSERT_TRUE(state->publish_update_check(app.events(), d));
    app.event_log.clear();
  }
  commands::Answer download(std::string label = "main") {
    return run_pumping(
        app, commands::download_update(commands::Call{&app, "download_update", label, nullptr}));
  }
  // Without `length` the reply has no Content-Length header, and the total stays unknown.
  FakeReply package_reply(std::vector<std::string> chunks, std::optional<std::string> length) {
    FakeReply r;
    r.chunks = std::move(chunks);
    if (length) r.headers.push_back({"Content-Length", *length});
    return r;
  }
};

TEST_F(DownloadTest, VerifiedPackageIsKeptAndProgressIsThrottled) {
  const std::string body = package();
  std::vector<std::string> chunks;
  // Chunks of one byte make the chunk count equal to the byte count.
  for (char c : body) chunks.emplace_back(1, c);
  // The leading plus sign is accepted by the length parser, so the total is still known.
  auto reply = package_reply(chunks, "+" + std::to_string(body.size()));
  // 40 ms between chunks: at most one publication per 100 ms.
  reply.before_chunk = [this](size_t i) {
    // The first chunk comes without a delay, so the later ones fall at 40, 80, 120 ms and so on.
    if (i > 0) clock.advance(std::chrono::milliseconds(40));
  };
  http->push(reply);
  EXPECT_EQ(download(), commands::Json(nullptr));

  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].timeout, std::chrono::seconds(300));
  platform::HttpResponse probe;
  probe.headers = requests[0].headers;
  EXPECT_EQ(probe.header("accept"), "application/octet-stream");
  EXPECT_TRUE(probe.header("user-agent")->starts_with("quillet-updater/"));

  const auto c = changes();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c.front()["phase"], "downloading");
  EXPECT_EQ(c.back()["phase"], "ready");
  // The last event carries the full size even if the final chunks fell inside the 100 ms limit and
  // were not published.
  EXPECT_EQ(c.back()["downloadedBytes"], body.size());
  EXPECT_EQ(c.back()["totalBytes"], body.size());
  // First chunk published at once, then every third chunk (120 ms apart).
  const size_t progress = c.size() - 2;
  // This is the chunk count divided by three, rounded up. Ten chunks would give (10 + 2) / 3 = 4
  // events, for chunks 1, 4, 7 and 10.
  EXPECT_EQ(progress, (chunks.size() + 2) / 3);
  EXPECT_EQ(c[1]["downloadedBytes"], 1);
  ASSERT_TRUE(*state->downloaded_package());
  EXPECT_EQ(**state->downloaded_package(), body);
}

TEST_F(DownloadTest, FailuresReturnToAvailableWithTheirCode) {
  std::string tampered = package();
  // Flipping one bit keeps the size the same, so the signature is what has to catch it.
  tampered[0] ^= 1;
  // Two bytes arrive before the timeout, so the failure comes in the middle of the body and not at
  // the request.
  FakeReply slow_fail = package_reply({"ab"}, std::nullopt);
  slow_fail.error = platform::HttpError{HttpFailure::kTimeout, "timed out"};
  const struct {
    const char* name;
    FakeReply reply;
    const char* error;
  } kCases[] = {
      {"404", FakeReply::ok("missing", 404), "network"},
      {"bad signature", FakeReply::ok(tampered), "signature"},
      {"timeout in the body", slow_fail, "timeout"},
      {"connection lost", FakeReply::failure(HttpFailure::kTransport), "network"},
  };
  RecordedDiagnostics diagnostics;
  for (const auto& c : kCases) {
    // No release is published again between rows: going back to available is what lets the next
    // row download.
    app.event_log.clear();
    http->push(c.reply);
    EXPECT_EQ(download(), commands::Json(nullptr)) << c.name;
    const auto last = changes().back();
    EXPECT_EQ(last["phase"], "available") << c.name;
    EXPECT_EQ(last["error"], c.error) << c.name;
    EXPECT_FALSE(*state->downloaded_package()) << c.name;
  }
  // The event carries just the short code, while the full reason with the HTTP status goes to the
  // diagnostics.
  EXPECT_TRUE(
      diagnostics.contains("업데이트 실패: Download request failed with status: 404 Not Found"));
}

TEST_F(DownloadTest, UnknownLengthGivesNullTotal) {
  http->push(package_reply({package()}, std::nullopt));
  EXPECT_EQ(download(), commands::Json(nullptr));
  const auto c = changes();
  ASSERT_EQ(c.size(), 3u);  // downloading, one progress (one chunk), ready
  EXPECT_TRUE(c[1]["totalBytes"].is_null());
  EXPECT_EQ(c[2]["phase"], "ready");
}

TEST_F(DownloadTest, RefusalsAndTheBusySlot) {
  EXPECT_EQ(download("companion"), std::unexpected(std::string("forbidden")));
  {
    // The slot must be free again before the last part of the test, where a busy slot would answer
    // null instead of "stale".
    auto held = state->try_begin_operation();
    EXPECT_EQ(download(), commands::Json(nullptr));
    EXPECT_TRUE(changes().empty());
  }
  // A check that finds nothing removes the pending release. Downloading then is an error of the
  // command itself, and no event is published.
  ASSERT_TRUE(state->publish_update_check(app.events(), std::nullopt));
  app.event_log.clear();
  EXPECT_EQ(download(), std::unexpected(std::string("stale")));
  EXPECT_TRUE(changes().empty());
}

TEST(ContentLength, OnlyPlainDigitsFitting64Bits) {
  // One leading plus is allowed, but a minus, a space or a hex prefix is not. 18446744073709551615
  // is the largest 64-bit value; one more gives no length instead of wrapping to 0. A missing
  // header and an unreadable one give the same result.
  const struct {
    std::optional<std::string_view> value;
    std::optional<uint64_t> length;
  } kCases[] = {
      {"123", 123},
      {"+7", 7},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::parse_content_length(c.value), c.length);
}

}  // namespace
}  // namespace quillet::updater
