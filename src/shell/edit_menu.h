#pragma once

// What is left of the web engine's context menu: nothing, except over an editable field, where
// the editing entries stay (Cut, Copy, Paste, Select All, and the input method's own entries)
// with our own labels in the app's language. Pure: the GTK side maps the engine's entries in and
// out (shell/gtk/context_menu.cpp).

#include <span>
#include <string>
#include <vector>

namespace quillet::shell {

// The engine's entries as far as the filter tells them apart.
enum class EngineEntry {
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kInputMethods,  // the input method's chooser
  kUnicode,       // the input method's "insert control character"
  kSeparator,
  kOther,  // navigation, reload, inspect, spelling, links, images, media, ...
};

// The labels of the four editing entries, in the app's language.
struct EditMenuLabels {
  std::string cut;
  std::string copy;
  std::string paste;
  std::string select_all;
};

// The entries to show, in order: the editing entries the engine offered (Cut, Copy, Paste, then
// Select All), then, after one separator, the input method's. Empty (no menu at all) outside an
// editable field or when nothing is left.
std::vector<EngineEntry> kept_menu_entries(std::span<const EngineEntry> offered, bool editable);

// The label an editing entry takes; empty for the others, which keep their own.
std::string edit_menu_label(EngineEntry entry, const EditMenuLabels& labels);

}  // namespace quillet::shell
