#pragma once

// Verification of minisign signatures (Ed25519; "Ed" signs the bytes themselves, "ED" their
// BLAKE2b-512 hash). Both texts come as the updater's manifest carries them: the base64 text of
// the whole public-key file and of the whole signature file. The key id of the signature must be
// the key's, and the global signature over the trusted comment must verify too.
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::updater {

// Error codes of the failures, for callers that tell a bad key from a bad signature.
enum class MinisignError {
  kKey = 1,        // the public key cannot be decoded
  kSignature = 2,  // the signature cannot be decoded, names another key, or does not verify
};

// Succeeds only when `signature_b64` is a valid signature of `data` by `public_key_b64`.
[[nodiscard]] Result<> verify_minisign(std::string_view data, std::string_view signature_b64,
                                       std::string_view public_key_b64);

// Strict standard base64 (with padding; whitespace is not allowed).
[[nodiscard]] Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace quillet::updater
