/*
 * Runs verify_minisign on signatures made by the minisign tool, some stored in the data folder and
 * some created during the test, and then on inputs with one part spoiled. Key and signature files
 * are read as raw bytes and base64-encoded whole, comment lines included, because that is the form
 * the verifier takes. The last test covers the base64 codec that the other tests rely on to build
 * their inputs.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quillet::updater {
namespace {

// A file that cannot be opened yields an empty string instead of an error, so a missing data file
// shows up later as a failed expectation.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/tests/native/updater/data/" + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string data_file_at(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string b64(const std::string& s) { return encode_base64(s); }

// The signature file with line `index` (0-based) replaced.
std::string with_line(const std::string& file, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream ss(file);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  // at() throws when the file has fewer lines than expected, so a malformed data file cannot turn
  // into a silent out-of-range write.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, SignaturesOfTheMinisignToolVerify) {
  const auto package = data_file("package.bin");
  const auto key = b64(data_file("test.pub"));
  // Padded base64 of 152 characters stands for 112 to 114 bytes, more than the key line alone, so
  // this confirms that the comment line was encoded too.
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(verify_minisign(package, b64(data_file("package.bin.ed.minisig")), key));
  EXPECT_TRUE(verify_minisign(package, b64(data_file("package.bin.legacy.minisig")), key));
}

// Signs with the minisign tool itself: a throwaway key, a random package, both signature forms.
TEST(Minisign, FreshSignaturesOfTheInstalledToolVerify) {
  // The random suffix keeps concurrent runs from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quillet-minisign-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const auto run = [&](const std::string& args) {
    return std::system(
        ("cd '" + dir.string() + "' && minisign " + args + " >/dev/null 2>&1").c_str());
  };
  // -W creates the secret key without a password; otherwise the tool would stop to ask for one.
  ASSERT_EQ(run("-G -W -p k.pub -s k.key"), 0) << "the minisign tool is needed (scripts/setup)";
  std::string package(4096, '\0');
  std::mt19937 random(std::random_device{}());
  for (auto& c : package) c = static_cast<char>(random());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(dir / "p.bin", std::ios::binary) << package;
  ASSERT_EQ(run("-S -s k.key -m p.bin -x p.ed -t 'quillet 1.1.0'"), 0);
  // -l asks for the legacy signature form; the call above leaves the form to the tool's default.
  ASSERT_EQ(run("-S -l -s k.key -m p.bin -x p.legacy"), 0);

  const auto key = b64(data_file_at(dir / "k.pub"));
  for (const char* form : {"p.ed", "p.legacy"}) {
    const auto sig = b64(data_file_at(dir / form));
    EXPECT_TRUE(verify_minisign(package, sig, key)) << form;
    std::string flipped = package;
    // The change is in the last of the 4096 bytes, so a verifier that covered only the start of
    // the package would be caught.
    flipped[4095] ^= 0x40;
    EXPECT_FALSE(verify_minisign(flipped, sig, key)) << form;
    // The stored public key belongs to another key pair and must not accept a signature made with
    // the new one.
    EXPECT_FALSE(verify_minisign(package, sig, b64(data_file("test.pub")))) << form;
  }
  std::filesystem::remove_all(dir);
}

// Each row spoils one input and keeps the other two valid, so a refusal can be traced to that
// input. The trusted comment row matters because minisign signs that comment along with the
// signature, so editing it must fail even though the package is intact.
TEST(Minisign, RefusesEveryTamperedPart) {
  const auto package = data_file("package.bin");
  const auto key = b64(data_file("test.pub"));
  const auto sig = data_file("package.bin.ed.minisig");

  std::string flipped = package;
  flipped[3] ^= 0x01;

  std::stringstream ss(sig);
  std::vector<std::string> lines;
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  auto raw = decode_base64(lines[1]).value();
  raw[0] = 'E';
  raw[1] = 'X';
  const auto unknown_algorithm = with_line(sig, 1, encode_base64(raw));

  const struct {
    const char* name;
    std::string data;
    std::string signature;
    std::string key;
    // kKey is expected only for a key that cannot be decoded. A well-formed key that did not make
    // the signature counts as kSignature.
    MinisignError error;
  } kCases[] = {
      {"flipped byte", flipped, b64(sig), key, MinisignError::kSignature},
      {"other key id", package, b64(sig), b64(data_file("other.pub")), MinisignError::kSignature},
      {"bad trusted comment", package, b64(with_line(sig, 2, "trusted comment: timestamp:2")), key,
       MinisignError::kSignature},
      {"unknown algorithm", package, b64(unknown_algorithm), key, MinisignError::kSignature},
      {"not base64", package, "***", key, MinisignError::kSignature},
      {"not text", package, b64("\xff\xfe\n"), key, MinisignError::kSignature},
      {"key not base64", package, b64(sig), "not a key", MinisignError::kKey},
  };
  for (const auto& c : kCases) {
    auto r = verify_minisign(c.data, c.signature, c.key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, static_cast<int>(c.error)) << c.name << ": " << r.error().message;
  }
}

// Inputs of one, two and three bytes cover two, one and no padding characters. The two-byte string
// is built with an explicit length because it starts with a NUL, which would otherwise end it.
TEST(Base64, RoundTripsAndRefusesMalformedText) {
  for (const std::string& s :
       std::vector<std::string>{"a", "ab", "abc", "abcd", std::string("\0\xff", 2)}) {
    EXPECT_EQ(decode_base64(encode_base64(s)).value(), s);
  }
  for (const char* bad : {"", "abc", "ab=c", "a===", "ab c", "YQ==YQ=="}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillet::updater
