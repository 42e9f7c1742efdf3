/*
 * Verifies minisign signatures with libsodium, and supplies the base64 and trusted-comment
 * helpers. verifyMinisign reads the key from the second line of the key file and the signature
 * from the second line of the .minisig. It checks the two-byte algorithm tag and that the 8-byte
 * key ids match. It then verifies Ed25519 over the data, or over its 64-byte BLAKE2b hash for the
 * "ED" form. Last, it checks the global signature over the signature plus the trusted comment.
 * Every libsodium use first goes through sodiumReady.
 */
#include "plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>

namespace ambrel::updater {
namespace {

constexpr std::size_t kKeyIdBytes = 8;

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line. For
// example, "a\r\nb\n" gives {"a", "b"}, and empty text gives no lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool sodiumReady() {
  // A function-local static, so sodium_init runs once per process and its result, success or
  // failure, is cached.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  if (!sodiumReady()) return false;
  // Every 4 characters yield at most 3 bytes, and +3 leaves room for an unpadded tail. For
  // example, 56 characters reserve 45 bytes; the vector is then cut to the decoded length. Blanks
  // and tabs are skipped.
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return true;
}

// Matches whole words only, so "version:0.7.01" does not name "0.7.0". An empty version never
// matches.
bool commentNamesVersion(std::string_view comment, std::string_view version) {
  if (version.empty()) return false;
  if (comment == version) return true;
  const std::string wanted = "version:" + std::string(version);
  std::size_t start = 0;
  while (start < comment.size()) {
    const auto end = comment.find_first_of(" \t", start);
    const std::string_view word = comment.substr(start, end == std::string_view::npos ? end : end - start);
    if (word == wanted) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string verifyMinisign(const std::vector<std::uint8_t>& data, std::string_view signatureFile,
                           std::string_view publicKeyFile, std::string* trustedComment) {
  if (!sodiumReady()) return "crypto library unavailable";

  const auto keyLines = lines(publicKeyFile);
  std::vector<std::uint8_t> key;
  // The first line of a key file is the untrusted comment, so the key is the second line. A
  // one-line file is used as it stands, and an empty file decodes to nothing and fails the size
  // check.
  const std::string_view keyLine = keyLines.size() >= 2 ? keyLines[1] : (keyLines.size() == 1 ? keyLines[0] : "");
  // 2 tag bytes + 8 key-id bytes + 32 key bytes = 42.
  if (!decodeBase64(keyLine, key) || key.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key[0] != 'E' || key[1] != 'd')
    return "invalid public key";

  const auto sigLines = lines(signatureFile);
  if (sigLines.size() < 4) return "invalid signature file";
  std::vector<std::uint8_t> sig;
  // 2 tag bytes + 8 key-id bytes + 64 signature bytes = 74.
  if (!decodeBase64(sigLines[1], sig) || sig.size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return "invalid signature";
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  const bool legacy = sig[0] == 'E' && sig[1] == 'd';
  if (!prehashed && !legacy) return "unsupported signature algorithm";
  // The key ids are compared before any crypto, so another key's signature gets its own message.
  if (std::memcmp(sig.data() + 2, key.data() + 2, kKeyIdBytes) != 0) return "signature made with another key";

  const unsigned char* publicKey = key.data() + 2 + kKeyIdBytes;
  const unsigned char* signature = sig.data() + 2 + kKeyIdBytes;
  int verified;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so the whole data is hashed with BLAKE2b-512, and that
    // hash is what was signed.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, publicKey);
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), publicKey);
  }
  if (verified != 0) return "signature verification failed";

  constexpr std::string_view kTrusted = "trusted comment: ";
  // The trusted comment is read only after the data signature has passed.
  if (sigLines[2].substr(0, kTrusted.size()) != kTrusted) return "invalid signature file";
  const std::string_view comment = sigLines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> global;
  if (!decodeBase64(sigLines[3], global) || global.size() != crypto_sign_BYTES) return "invalid global signature";
  // The global signature covers the 64 signature bytes followed by the comment. Editing the
  // comment, or pairing it with another signature, therefore fails here.
  std::vector<std::uint8_t> signed_(signature, signature + crypto_sign_BYTES);
  signed_.insert(signed_.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global.data(), signed_.data(), signed_.size(), publicKey) != 0)
    return "signature verification failed";
  // The comment is handed out only after both signatures have been verified.
  if (trustedComment) *trustedComment = std::string(comment);
  return {};
}

}  // namespace ambrel::updater
