#pragma once

// The shell operations a page reaches through `__QUILLET__.shell(op, args)`: each is checked
// against the calling window's grants, then run on the main thread against the application
// handle. The label of the caller comes from its web view, never from the arguments.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/command.h"
#include "shell/delivered_keys.h"
#include "shell/figure_frame.h"
#include "shell/input_order.h"
#include "shell/input_region.h"
#include "shell/manifest.h"
#include "shell/permissions.h"
#include "shell/reply.h"

namespace quillet::shell {

// What the operations need beyond the application handle.
struct ShellOpHost {
  App* app = nullptr;
  const PermissionTable* permissions = nullptr;
  std::vector<std::string> opener_allow;
  std::vector<std::string> opener_deny;
  // Creates a window from the page's options (refuses an existing label with "window exists").
  std::function<Result<>(WindowConfig)> create_window;
  std::function<Result<>(std::string_view url)> open_url;
  // While on, a close request of that window goes to its page ("window:close-requested") instead
  // of closing it; the page then destroys the window itself or keeps it.
  std::function<Result<>(std::string_view label, bool on)> intercept_close;
  // Tells the window, by "shell:pointer-moved" sent to it alone, when the pointer next moves
  // (see PointerWatch); unset or failing where that cannot be watched.
  std::function<Result<>(std::string_view label)> watch_pointer_motion;
  // The keys handed to each window's page, which a page compares with those it has handled.
  std::shared_ptr<const DeliveredKeys> delivered_keys;
  // A page's word of the keys and pointer presses it has handled (see InputOrder).
  std::function<void(std::string_view label, InputOrder::Counts handled)> input_handled;
  // Paints Nello's figure in the window beneath its page (an empty frame paints nothing); unset or
  // failing where the shell cannot, and the page then draws him itself.
  std::function<Result<>(std::string_view label, FigureFrame frame)> paint_figure;
  // Keeps the picture of Nello at rest that the window's page draws, to paint at the next start
  // as soon as the window maps; unset where the shell cannot.
  std::function<Result<>(std::string_view label, FigureFrame frame)> keep_resting_figure;
  // The parts of the window that take the pointer (CSS pixels of its page); the rest lets clicks
  // through to what lies below. Unset where the shell cannot shape a window.
  std::function<Result<>(std::string_view label, std::vector<CssRect> rects)> set_input_region;
  std::function<std::string()> system_theme;
  std::function<std::string()> system_locale;
  // Store files only the native side writes, beside the shell's own window places: every store
  // operation of a page on one of them (under any name the file system takes for it) is refused.
  std::vector<std::string> reserved_store_files;
};

// Window labels a page may create: at most this long, each character visible ASCII (no space,
// no control character), and at most kMaxWindows windows at once. The program's own labels
// ("memo-" and a UUID, "timer-" and an id of up to 64 characters) fit well within.
inline constexpr size_t kMaxWindowLabelBytes = 128;
inline constexpr size_t kMaxWindows = 64;

// The permission an operation needs, or empty for an operation the shell does not know.
std::string_view permission_of(std::string_view op);

// Runs `op` for the window `caller`; main thread only.
commands::Answer run_shell_op(ShellOpHost& host, std::string_view op, std::string_view caller,
                              const nlohmann::json& args);
// As above, answering through `reply`: a store file's save then answers once the file is written
// on the stores' own thread, so no page's save holds the main thread up on the disk.
void run_shell_op(ShellOpHost& host, std::string_view op, std::string_view caller,
                  const nlohmann::json& args, Reply reply);

// Whether the opener's scope lets `url` open (glob rules; deny wins).
bool opener_allows(std::string_view url, const std::vector<std::string>& allow,
                   const std::vector<std::string>& deny);

}  // namespace quillet::shell
