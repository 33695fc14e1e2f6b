/*
 * Reads the app's manifest from JSON into a `Manifest`, and gives access to the manifest and icons
 * linked into the program. `parse_manifest` goes through the top level, windows, updater, grants
 * and opener scope in turn, using a `Reader` for each object, and returns the first error it
 * meets. The built-in data is reached through pairs of begin and end symbols, whose distance gives
 * the length.
 */
#include "shell/manifest.h"

#include <nlohmann/json.hpp>

extern "C" const char quillet_manifest_json[];
extern "C" const char quillet_manifest_json_end[];
#define QUILLET_ICON(name)                        \
  extern "C" const uint8_t quillet_icon_##name[]; \
  extern "C" const uint8_t quillet_icon_##name##_end[];
QUILLET_ICON(16)
QUILLET_ICON(22)
QUILLET_ICON(24)
QUILLET_ICON(32)
QUILLET_ICON(48)
QUILLET_ICON(64)
QUILLET_ICON(128)
QUILLET_ICON(256)
QUILLET_ICON(svg)
#undef QUILLET_ICON

namespace quillet::shell {

namespace {

using nlohmann::json;

// Reads the fields of one JSON object and keeps the first error, after which further reads do
// nothing. A caller can therefore read a whole run of fields and test `error` once at the end. It
// refers to the object without copying it, so the object must outlive it.
struct Reader {
  const json& object;
  std::string where;
  std::string error;

  template <class T>
  void read(const char* key, T& out, bool required = false) {
    if (!error.empty()) return;
    auto it = object.find(key);
    // Null counts as absent: an optional field keeps the default already in `out`, and a required
    // one is an error.
    if (it == object.end() || it->is_null()) {
      if (required) error = "manifest: " + where + " has no `" + key + "`";
      return;
    }
    try {
      out = it->template get<T>();
    } catch (const json::exception&) {
      error = "manifest: " + where + "`" + key + "` has the wrong type";
    }
  }
  // Reads into a local value first, so `out` stays empty when the key is absent, null or of the
  // wrong type, or when an earlier read failed.
  template <class T>
  void read_optional(const char* key, std::optional<T>& out) {
    T value{};
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    read(key, value);
    if (error.empty()) out = value;
  }
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("manifest: not a JSON object");
  Manifest m;
  Reader top{doc, ""};
  top.read("identifier", m.identifier, true);
  top.read("productName", m.product_name, true);
  top.read("version", m.version, true);
  if (!top.error.empty()) return fail(top.error);

  // A missing list counts as empty, but an explicit null is kept and fails the list test. The
  // reference extends the life of the temporary that `value` returns.
  const json& windows = doc.value("windows", json::array());
  if (!windows.is_array()) return fail("manifest: `windows` is not a list");
  for (const json& w : windows) {
    if (!w.is_object()) return fail("manifest: a window is not an object");
    WindowConfig c;
    Reader r{w, "window "};
    r.read("label", c.label, true);
    // The label is read first so that later errors can say which window is at fault, as in: window
    // "main" has no `url`.
    r.where = "window \"" + c.label + "\" ";
    r.read("url", c.url, true);
    r.read("title", c.title);
    r.read("width", c.width);
    r.read("height", c.height);
    r.read_optional("minWidth", c.min_width);
    r.read_optional("minHeight", c.min_height);
    r.read_optional("x", c.x);
    r.read_optional("y", c.y);
    r.read("create", c.create);
    r.read("visible", c.visible);
    r.read("decorations", c.decorations);
    r.read("transparent", c.transparent);
    r.read("shadow", c.shadow);
    r.read("alwaysOnTop", c.always_on_top);
    r.read("skipTaskbar", c.skip_taskbar);
    r.read("resizable", c.resizable);
    r.read("focus", c.focus);
    r.read("focusable", c.focusable);
    r.read("center", c.center);
    r.read("dragDrop", c.drag_drop);
    r.read("zoomHotkeys", c.zoom_hotkeys);
    if (!r.error.empty()) return fail(r.error);
    m.windows.push_back(std::move(c));
  }

  // Unlike `windows` and `grants`, a section of the wrong type is passed over here without an
  // error, and the defaults stay.
  if (auto u = doc.find("updater"); u != doc.end() && u->is_object()) {
    Reader r{*u, "updater "};
    r.read("endpoints", m.updater.endpoints);
    r.read("pubkey", m.updater.pubkey);
    r.read("installMode", m.updater.install_mode);
    if (!r.error.empty()) return fail(r.error);
  }

  const json& grants = doc.value("grants", json::array());
  if (!grants.is_array()) return fail("manifest: `grants` is not a list");
  for (const json& g : grants) {
    if (!g.is_object()) return fail("manifest: a grant is not an object");
    GrantConfig c;
    Reader r{g, "grant "};
    r.read("name", c.name, true);
    r.where = "grant \"" + c.name + "\" ";
    r.read("windows", c.windows);
    r.read("webviews", c.webviews);
    r.read("permissions", c.permissions, true);
    if (!r.error.empty()) return fail(r.error);
    m.grants.push_back(std::move(c));
  }

  if (auto s = doc.find("openerScope"); s != doc.end() && s->is_object()) {
    Reader r{*s, "openerScope "};
    r.read("allow", m.opener_allow);
    r.read("deny", m.opener_deny);
    if (!r.error.empty()) return fail(r.error);
  }
  return m;
}

Result<Manifest> builtin_manifest() {
  // The length comes from the two symbols, so the text needs no terminating null.
  return parse_manifest(
      std::string_view(quillet_manifest_json,
                       static_cast<size_t>(quillet_manifest_json_end - quillet_manifest_json)));
}

namespace {

std::span<const uint8_t> bytes_between(const uint8_t* begin, const uint8_t* end) {
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

std::vector<IconImage> builtin_icon_set() {
// The same macro name now builds an initializer: the nominal size, then the bytes between that
// icon's two symbols.
#define QUILLET_ICON(n) \
  { n, bytes_between(quillet_icon_##n, quillet_icon_##n##_end) }
  const IconImage all[] = {QUILLET_ICON(16),  QUILLET_ICON(22), QUILLET_ICON(24),
                           QUILLET_ICON(32),  QUILLET_ICON(48), QUILLET_ICON(64),
                           QUILLET_ICON(128), QUILLET_ICON(256)};
#undef QUILLET_ICON
  std::vector<IconImage> set;
  // An icon whose begin and end symbols coincide has no bytes and is left out, so the set may be
  // shorter than the table. The spans point at the linked-in data and copy nothing.
  for (const IconImage& image : all)
    if (!image.png.empty()) set.push_back(image);
  return set;
}

std::span<const uint8_t> builtin_icon_svg() {
  return bytes_between(quillet_icon_svg, quillet_icon_svg_end);
}

}  // namespace quillet::shell
