/*
 * Checks data against a minisign signature with OpenSSL's Ed25519, and holds the base64 codec this
 * needs. Key and signature are unwrapped twice: the outer base64 gives a small text file, and
 * certain lines of that file are base64 of binary records. verify_minisign parses the key, then
 * the signature file, compares the key ids, and then runs two verifications: one over the data or
 * its hash, one over the first signature joined with the trusted comment. Decoding and
 * verification failures carry a MinisignError code that names the side at fault. Nothing is kept
 * between calls.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/handle.h"

namespace quillet::updater {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<Error> key_error(std::string message) {
  return fail("minisign public key: " + std::move(message), static_cast<int>(MinisignError::kKey));
}
std::unexpected<Error> signature_error(std::string message) {
  return fail("minisign signature: " + std::move(message),
              static_cast<int>(MinisignError::kSignature));
}

// Decodes each sequence to its code point rather than matching byte patterns alone, because
// overlong forms and surrogates show up only in the decoded value.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must exist before the loop reads
    // it.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, values above U+10FFFF and surrogates. For example C0 AF decodes to
    // 0x2F, which is below 0x80 and belongs in one byte.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Splits into lines, accepting "\n" or "\r\n"; a final newline gives no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// `signature` must point to 64 readable bytes; the callers check the record sizes beforehand. A
// setup failure in OpenSSL gives false, just like a mismatch.
bool ed25519_verify(const std::array<uint8_t, 32>& key, std::string_view message,
                    const uint8_t* signature) {
  const Handle<EVP_PKEY, EVP_PKEY_free> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  const Handle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL supports it through
  // the one-shot EVP_DigestVerify and not through incremental updates.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because OpenSSL reports a mismatch as 0 and some errors as negative values,
  // which would count as true in a plain test.
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
  std::string out(64, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                 EVP_blake2b512(), nullptr) != 1 ||
      len != 64) {
    // Given without a MinisignError code, since neither the key nor the signature is at fault.
    return fail("BLAKE2b-512 is not available");
  }
  return out;
}

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view key_b64) {
  auto file = decode_base64(key_b64);
  if (!file) return key_error("not valid base64");
  if (!valid_utf8(*file)) return key_error("not valid text");
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return key_error("not a key file");
  auto raw = decode_base64(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The fixed size makes
  // the copies below fill both arrays exactly.
  if (!raw || raw->size() != 42) return key_error("malformed key line");
  if (raw->substr(0, 2) != "Ed") return key_error("unsupported key algorithm");
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

}  // namespace

// Works on groups of four characters, each adding 6 bits to a 24-bit value that yields up to three
// bytes. Empty text is a failure, not an empty result.
Result<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return fail("invalid base64 length");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t acc = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char ch = text[i + k];
      uint32_t v = 0;
      if (ch == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != text.size() || k < 2) return fail("misplaced base64 padding");
        ++pad;
      } else {
        // Catches a character after padding within the last group, as in "QQ=Q".
        if (pad > 0) return fail("misplaced base64 padding");
        const auto pos = kAlphabet.find(ch);
        if (pos == std::string_view::npos) return fail("invalid base64 character");
        v = static_cast<uint32_t>(pos);
      }
      acc = (acc << 6) | v;
    }
    out.push_back(static_cast<char>((acc >> 16) & 0xFF));
    // Each padding sign drops one byte. "QQ==" has the values 16 and 16, so the top byte is 65,
    // "A", and the two others are left out.
    if (pad < 2) out.push_back(static_cast<char>((acc >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(acc & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 1 byte gives (1 + 2) / 3 * 4 = 4 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts to uint8_t prevent sign extension, which would set bits belonging to the
    // neighbouring bytes.
    uint32_t acc = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) acc |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) acc |= static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(acc >> 18) & 63]);
    out.push_back(kAlphabet[(acc >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(acc >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[acc & 63] : '=');
  }
  return out;
}

Result<> verify_minisign(std::string_view data, std::string_view signature_b64,
                         std::string_view public_key_b64) {
  // The key is parsed before the signature, so when both are malformed the caller sees the key's
  // failure.
  auto key = TRY(parse_public_key(public_key_b64));

  auto file = decode_base64(signature_b64);
  if (!file) return signature_error("not valid base64");
  if (!valid_utf8(*file)) return signature_error("not valid text");
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return signature_error("not a signature file");
  }
  auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The fixed offsets
  // 2 and 10 below rely on this check.
  if (!sig || sig->size() != 74) return signature_error("malformed signature line");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return signature_error("malformed global signature");

  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return signature_error("unsupported algorithm");
  // Comparing ids first gives a signature by another key its own message instead of a plain
  // verification failure.
  if (!std::equal(key.key_id.begin(), key.key_id.end(),
                  reinterpret_cast<const uint8_t*>(sig->data() + 2))) {
    return signature_error("made with another key");
  }
  const auto* signature = reinterpret_cast<const uint8_t*>(sig->data() + 10);

  // Declared outside the branch because signed_bytes may view it until the verification is done.
  std::string hashed;
  std::string_view signed_bytes = data;
  if (algorithm == "ED") {
    hashed = TRY(blake2b512(data));
    signed_bytes = hashed;
  }
  if (!ed25519_verify(key.key, signed_bytes, signature)) {
    return signature_error("does not verify");
  }
  const std::string_view trusted_comment = lines[2].substr(kTrusted.size());
  // The second message is the 64 raw signature bytes followed by the comment without its prefix.
  // This ties the comment to this very signature, so one taken from another signature file fails.
  std::string global_message(sig->data() + 10, 64);
  global_message.append(trusted_comment);
  if (!ed25519_verify(key.key, global_message, reinterpret_cast<const uint8_t*>(global->data()))) {
    return signature_error("trusted comment does not verify");
  }
  return {};
}

}  // namespace quillet::updater
