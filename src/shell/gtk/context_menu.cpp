/*
 * Narrows what a web view offers on its own by answering four of its signals. The menu handler
 * turns the engine's items into EngineEntry values, lets kept_menu_entries choose among them, and
 * refills the same menu in the chosen order, or stops the menu when nothing is kept. The policy
 * handler refuses reloads and history steps. A mark on the view object links it to
 * reload_past_guard, which sets the mark just before it reloads; the policy handler takes it off
 * again.
 */
#include "shell/gtk/context_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace quillet::shell::gtk {
namespace {

constexpr const char* kReloadAllowed = "quillet-reload-allowed";

// Separators are sorted out first: they have no stock action and would otherwise come out as
// kOther.
EngineEntry entry_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return EngineEntry::kSeparator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return EngineEntry::kCut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return EngineEntry::kCopy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return EngineEntry::kPaste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return EngineEntry::kSelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return EngineEntry::kInputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return EngineEntry::kUnicode;
    default:
      return EngineEntry::kOther;
  }
}

void relabel(WebKitContextMenuItem* item, const std::string& label) {
  if (label.empty()) return;
  // The item's GtkAction is what the menu shows; WebKitGTK 4.1 has no other way to rename a
  // stock entry and keep the engine's own handling and sensitivity of it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (GtkAction* action = webkit_context_menu_item_get_action(item))
    gtk_action_set_label(action, label.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  const auto* source = static_cast<const EditMenuLabelSource*>(data);
  // Without a hit test result the spot counts as not editable.
  const bool editable = hit != nullptr && webkit_hit_test_result_context_is_editable(hit);
  std::vector<EngineEntry> offered;
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    offered.push_back(entry_of(item));
    items.push_back(item);
  }
  const std::vector<EngineEntry> kept = kept_menu_entries(offered, editable);
  if (kept.empty()) return TRUE;  // handled: no menu

  // Asked for after the empty case has left, so a menu that never shows costs no call. A null
  // pointer and an empty function both give default labels.
  const EditMenuLabels labels = source != nullptr && *source ? (*source)() : EditMenuLabels{};
  std::vector<WebKitContextMenuItem*> chosen;
  for (EngineEntry want : kept) {
    if (want == EngineEntry::kSeparator) {
      chosen.push_back(webkit_context_menu_item_new_separator());
      continue;
    }
    // `offered` and `items` run in step, so an index found in one serves the other. With cut,
    // other, copy offered and copy wanted, i stops at 2; a second copy entry would be passed over.
    for (size_t i = 0; i < items.size(); ++i) {
      if (offered[i] != want) continue;
      // Held by an extra reference, because emptying the menu below drops the menu's own.
      chosen.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(items[i])));
      relabel(items[i], edit_menu_label(want, labels));
      break;
    }
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : chosen) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  return FALSE;
}

// Back (8) and forward (9): the engine would step the page's history.
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == 8 || event->button == 9 ? TRUE : FALSE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // New windows and responses ask through this signal too; FALSE leaves them to the engine, and
  // the cast below fits navigation actions alone.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      // Stealing reads and removes the mark in one step, so it lets one reload through and the
      // next is refused.
      if (g_object_steal_data(G_OBJECT(view), kReloadAllowed) != nullptr) return FALSE;
      [[fallthrough]];
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void guard_view(WebKitWebView* view, const EditMenuLabelSource* labels) {
  // The signal keeps this pointer, not a copy of the function behind it.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                   const_cast<EditMenuLabelSource*>(labels));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void reload_past_guard(WebKitWebView* view) {
  // A flag, not a count: two calls before the engine asks still let just one reload pass.
  g_object_set_data(G_OBJECT(view), kReloadAllowed, GINT_TO_POINTER(1));
  webkit_web_view_reload(view);
}

}  // namespace quillet::shell::gtk
