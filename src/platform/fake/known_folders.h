#pragma once

// Known folders set by hand; an empty path answers the failure.

#include <filesystem>

#include "platform/known_folders.h"

namespace quillet::platform::fake {

class FakeKnownFolders final : public KnownFolders {
 public:
  Result<std::filesystem::path> roaming_app_data() override {
    if (roaming.empty()) return fail("the roaming application-data folder is not known");
    return roaming;
  }
  Result<std::filesystem::path> documents() override {
    if (documents_folder.empty()) return fail("the documents folder is not known");
    return documents_folder;
  }

  std::filesystem::path roaming;
  std::filesystem::path documents_folder;
};

}  // namespace quillet::platform::fake
