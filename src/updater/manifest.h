#pragma once

// Reading a release manifest: {version, notes?, pub_date?, platforms? | url + signature}.
// Pure functions; any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater_state.h"

namespace quillet::updater {

// The update the manifest offers when its version is newer than `current_version`, nothing when
// it is not, or the failure (kVersion, kManifestFormat, kPlatform).
std::expected<std::optional<UpdateDescription>, UpdaterFailure> read_release_manifest(
    std::string_view body, std::string_view current_version, const std::vector<std::string>& keys);

bool is_rfc3339(std::string_view text);

// The scheme and authority of an absolute URL ("https://host:port"), or nothing when the text
// is not one.
std::optional<std::string> url_origin(std::string_view url);
// The URL's scheme as written, or nothing.
std::optional<std::string> url_scheme(std::string_view url);

}  // namespace quillet::updater
