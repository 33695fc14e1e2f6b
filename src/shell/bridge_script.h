#pragma once

// The script injected at document start into the top frame of our own pages: it defines
// `window.__QUILLET__` for the window `label`.

#include <string>
#include <string_view>

namespace quillet::shell {

std::string bridge_script(std::string_view label);

// The script that delivers one event to a page's listeners (JSON texts of event, payload and
// source).
std::string dispatch_script(std::string_view event_json, std::string_view payload_json,
                            std::string_view source_json);

}  // namespace quillet::shell
