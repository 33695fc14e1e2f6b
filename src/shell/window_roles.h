#pragma once

// What the shell does differently for some of the app's windows. The shell knows no window by
// name: the app hands it a table of roles by label when the shell is made, and a window the table
// does not name has the default role.

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::shell {

struct WindowRole {
  // Its page loads alone at start; the other start windows' pages follow its first frame.
  bool loads_first = false;
  // Drawn once unseen as soon as its page has loaded, so that its first show draws at once.
  bool primed_unseen = false;
  // Its page draws its own start: a show from hidden does not wait unseen for the drawing.
  bool shows_at_once = false;
  // Its size and place are saved in the window-state file and restored from it.
  bool restores_state = true;
  // With no saved place, it stands in the bottom right corner of the main monitor's work area.
  bool starts_in_corner = false;
  // It holds Nello's figure: the shell may paint the figure beneath its page, a saved place is
  // brought back within reach at start, and it stays above a full-screen window while it lets
  // clicks through.
  bool shows_figure = false;
  friend bool operator==(const WindowRole&, const WindowRole&) = default;
};

class WindowRoles {
 public:
  using Table = std::map<std::string, WindowRole, std::less<>>;
  WindowRoles() = default;
  explicit WindowRoles(Table named) : m_named(std::move(named)) {}
  const WindowRole& of(std::string_view label) const;

 private:
  Table m_named;
};

}  // namespace quillet::shell
