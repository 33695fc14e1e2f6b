#pragma once

// Per-window permissions of the shell's own operations. The manifest's grants name default sets
// and single permissions ("allow:window.show"); they are resolved once at start into a table
// keyed by operation. A call is allowed when an entry of its operation matches the calling
// window's (or web view's) label and its origin is the calling page's. Read-only after start,
// so checks from any thread need no lock.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/result.h"
#include "shell/manifest.h"

namespace quillet::shell {

// A glob over a whole label: "*" any run, "?" one character, "[a-z]" / "[!a-z]" a class.
// Case-sensitive. Compiled once.
class Glob {
 public:
  explicit Glob(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return m_pattern; }

 private:
  struct Token {
    enum Kind { kLiteral, kAnyOne, kAnyRun, kClass } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
  };
  bool match_from(size_t token, std::string_view text) const;

  std::string m_pattern;
  std::vector<Token> m_tokens;
};

// The origin of our own embedded pages.
inline constexpr std::string_view kAppOrigin = "quillet://localhost";

struct PermissionEntry {
  std::string grant;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::string origin;
};

class PermissionTable {
 public:
  // Resolves the grants; an unknown set or permission name is an error naming it.
  static Result<PermissionTable> resolve(std::span<const GrantConfig> grants,
                                         std::string_view origin = kAppOrigin);

  // The entries that allow `operation` to this caller, or the refusal text.
  Result<std::vector<const PermissionEntry*>> check(std::string_view operation,
                                                    std::string_view window_label,
                                                    std::string_view webview_label,
                                                    std::string_view origin) const;
  bool allows(std::string_view operation, std::string_view label) const {
    return check(operation, label, label, kAppOrigin).has_value();
  }

  // Operations with at least one entry, and the count a label is allowed.
  size_t operation_count() const { return m_allowed.size(); }
  size_t denied_count() const { return m_denied.size(); }
  size_t allowed_count(std::string_view label) const;
  std::vector<std::string> operations() const;
  const std::vector<PermissionEntry>* entries(std::string_view operation) const;

 private:
  std::unordered_map<std::string, std::vector<PermissionEntry>> m_allowed;
  std::unordered_map<std::string, std::vector<PermissionEntry>> m_denied;
};

// The operations of a default set ("core:default", "store:default", ...), or empty when the
// name is not a set.
std::span<const std::string_view> default_set(std::string_view name);

// The refusal text for an operation.
std::string not_allowed_text(std::string_view operation);

}  // namespace quillet::shell
