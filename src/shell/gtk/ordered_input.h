#pragma once

// Hands each window's page its key presses and pointer presses in the order they were made (see
// InputOrder): keys are taken at the window, before it passes them to its view, and pointer
// buttons and motion at the view, before its own handler; a held event is a copy, handed on in
// its turn as GTK would have. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/delivered_keys.h"
#include "shell/input_order.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quillet::shell::gtk {

class OrderedInput {
 public:
  // How long held events wait for a page that shows no progress.
  static constexpr unsigned kBoundMs = 2000;
  // Tells the window's page what it is to say it has handled.
  using Ask = std::function<void(std::string_view label, InputOrder::Counts want)>;

  OrderedInput(std::shared_ptr<const DeliveredKeys> keys, Ask ask);
  ~OrderedInput();
  OrderedInput(const OrderedInput&) = delete;
  OrderedInput& operator=(const OrderedInput&) = delete;

  // Orders the input of this window and its view from now on, until the window is destroyed.
  void attach(GtkWidget* window, WebKitWebView* view, std::string label);
  // The page's word of the keys and presses it has handled.
  void on_handled(std::string_view label, InputOrder::Counts handled);

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quillet::shell::gtk
