/*
 * Tests fixed lists of entries against what the engine offered, so the engine's own order and any
 * duplicates do not reach the result.
 */
#include "shell/edit_menu.h"

#include <algorithm>

namespace quillet::shell {

std::vector<EngineEntry> kept_menu_entries(std::span<const EngineEntry> offered, bool editable) {
  std::vector<EngineEntry> kept;
  if (!editable) return kept;
  const auto has = [&](EngineEntry e) { return std::ranges::find(offered, e) != offered.end(); };
  for (EngineEntry e :
       {EngineEntry::kCut, EngineEntry::kCopy, EngineEntry::kPaste, EngineEntry::kSelectAll}) {
    if (has(e)) kept.push_back(e);
  }
  // Starts true when no editing entry was kept, so the menu cannot open with a separator: Copy and
  // Unicode give Copy, separator, Unicode, while Unicode alone stays alone.
  bool separated = kept.empty();
  for (EngineEntry e : {EngineEntry::kInputMethods, EngineEntry::kUnicode}) {
    if (!has(e)) continue;
    if (!separated) kept.push_back(EngineEntry::kSeparator);
    separated = true;
    kept.push_back(e);
  }
  return kept;
}

std::string edit_menu_label(EngineEntry entry, const EditMenuLabels& labels) {
  switch (entry) {
    case EngineEntry::kCut:
      return labels.cut;
    case EngineEntry::kCopy:
      return labels.copy;
    case EngineEntry::kPaste:
      return labels.paste;
    case EngineEntry::kSelectAll:
      return labels.select_all;
    default:
      return {};
  }
}

}  // namespace quillet::shell
