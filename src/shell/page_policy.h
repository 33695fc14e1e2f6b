#pragma once

// What the shell holds pages to, beside the per-window permissions: the events that only the
// native side may send, the content policy of every page of our scheme, and the language list
// the web views are given. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace quillet::shell {

// True for the names that carry the native side's notices (change notices, the updater's,
// window and shell notices, the exit question, activity, game-mode, usage, focus and timer
// events). A page that could send them could freeze every window or fake a state change; the
// names that pages send to each other stay open.
[[nodiscard]] bool sent_only_by_app(std::string_view event);

// The rejection a page gets for emitting such a name.
[[nodiscard]] std::string app_only_event_text(std::string_view event);

// Scripts, styles, images and fonts from our own scheme only (images also as the data URLs the
// bundle carries); no inline script, no eval, no connection elsewhere, no frames or plug-ins.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src quillet:; style-src quillet:; img-src quillet: data:; "
    "font-src quillet: data:; connect-src quillet:; media-src quillet:; object-src 'none'; "
    "frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

// The desktop's language names (most wanted first, as g_get_language_names() gives them, e.g.
// "ja_JP.UTF-8", "ja_JP", "ja", "ko", "C") as language tags without repeats: "ja-JP", "ja", "ko".
// "C" and "POSIX" are no language; an empty answer means none is known.
[[nodiscard]] std::vector<std::string> language_tags(const std::vector<std::string>& names);

}  // namespace quillet::shell
