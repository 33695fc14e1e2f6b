#pragma once

// The upload of waiting reports: passes separated by a delay of 60 s that doubles after a
// failed send up to 3,600 s and returns to 60 s after an answered one; batches of at most 10
// reports POSTed as {"reports": [...]} to "/api/usage"; 204 and 400/413/415 delete the batch.
// No lock is held while the request is on its way; a consent change or a checkpoint abandons it.

#include <chrono>
#include <memory>

#include "platform/http.h"
#include "runtime/task.h"
#include "usage_analytics/usage_analytics.h"

namespace quillet::shell {
class App;
}

namespace quillet::usage_analytics {

enum class SendVerdict { kAccepted, kRejected, kFailed };
SendVerdict judge_usage_answer(int status);

// The delay after a failed send: twice the delay, at most `max`.
std::chrono::seconds doubled_delay(std::chrono::seconds delay, std::chrono::seconds max);

// One pass after the delay; answers the next delay.
rt::Task<std::chrono::seconds> usage_upload_pass(shell::App& app,
                                                 std::shared_ptr<UsageAnalytics> ua,
                                                 std::shared_ptr<platform::HttpClient> client,
                                                 std::chrono::seconds delay);

void spawn_usage_upload(shell::App& app);
rt::Task<void> run_usage_upload(shell::App& app);

}  // namespace quillet::usage_analytics
