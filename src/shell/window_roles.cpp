/*
 * Looks up a window's role by label, with one shared default for unlisted labels.
 */
#include "shell/window_roles.h"

namespace quillet::shell {

const WindowRole& WindowRoles::of(std::string_view label) const {
  static const WindowRole kDefault;
  auto it = m_named.find(label);
  return it == m_named.end() ? kDefault : it->second;
}

}  // namespace quillet::shell
