#pragma once

// The desktop web-view shell on GTK 3 + WebKitGTK: the manifest's windows (one web view each,
// all in one web process), the embedded front end under quillet://localhost, the page bridge,
// events, the shell operations checked against the grants, key-value store files, window
// state, single instance, toasts, the opener and the tray. It is the program's `shell::App`.
//
// Threads: `create`, the setters and `run` are for the main thread; the App services follow
// the rules of shell/app.h.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/result.h"
#include "shell/app.h"
#include "shell/command.h"
#include "shell/edit_menu.h"
#include "shell/manifest.h"
#include "shell/reply.h"
#include "shell/window_roles.h"

namespace quillet::shell::gtk {

struct WindowEvent {
  enum class Kind { kCloseRequested, kDestroyed, kFocused, kUnfocused };
  Kind kind;
  // For kCloseRequested: set to keep the window alive.
  bool prevent_close = false;
};

class Shell final : public App {
 public:
  // Builds the shell: GTK, the single-instance claim, the services, with the app's window roles.
  // Answers null when another copy is running and took over this one's command line: the caller
  // then ends with status 0.
  static Result<std::unique_ptr<Shell>> create(Manifest manifest,
                                               std::vector<std::string> arguments,
                                               WindowRoles roles);
  ~Shell() override;

  using InvokeHandler = std::function<void(commands::Call, Reply)>;
  using SetupHook = std::function<Result<>(Shell&)>;
  using WindowEventHandler = std::function<void(const std::string& label, WindowEvent& event)>;
  using SecondInstanceHandler =
      std::function<void(std::vector<std::string> arguments, std::string cwd)>;

  // Every app command a page invokes (bare name, label from the sending view). The handler
  // answers through the reply, from any thread, exactly once.
  void set_invoke_handler(InvokeHandler handler);
  // Runs once on the loop's ready notification, after the manifest's windows exist. An error
  // ends the program.
  void set_setup_hook(SetupHook hook);
  void set_window_event_handler(WindowEventHandler handler);
  void set_second_instance_handler(SecondInstanceHandler handler);
  // Runs on the main thread for each SIGTERM, SIGINT or SIGHUP (logout, shutdown, `kill`,
  // Ctrl+C). Without one, a signal ends the loop at once.
  void set_termination_handler(std::function<void()> handler);

  // The labels of an editable field's menu entries, asked at each menu (main thread).
  void set_edit_menu_labels(std::function<EditMenuLabels()> labels);

  // A store file only the native side writes: pages are refused every store operation on it.
  void reserve_store_file(std::string name);

  // Runs the event loop until exit(); answers the exit status.
  int run();

  const Manifest& manifest() const;

  // App
  Events& events() override;
  Windows& windows() override;
  Stores& stores() override;
  Notifications& notifications() override;
  Tray& tray() override;
  MainThread& main_thread() override;
  rt::Runtime& runtime() override;
  SharedState& state() override;
  Result<std::filesystem::path> app_data_dir() override;
  std::string version() const override;
  Result<> save_window_state(uint32_t flags) override;
  std::vector<std::string> updater_endpoints() const override;
  std::string updater_pubkey() const override;
  void exit(int status) override;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quillet::shell::gtk
