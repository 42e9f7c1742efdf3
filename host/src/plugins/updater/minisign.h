#pragma once
// Verification of minisign signatures (Ed25519, legacy and BLAKE2b-prehashed).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::updater {

// Returns an empty text when `signatureFile` (the text of a .minisig file) is a
// valid signature of `data` by the key in `publicKeyFile` (the text of a
// minisign public-key file, two lines); otherwise why it is not.
// `trustedComment`, when given, receives the signed trusted comment (after
// "trusted comment: ") of a valid signature.
std::string verifyMinisign(const std::vector<std::uint8_t>& data, std::string_view signatureFile,
                           std::string_view publicKeyFile, std::string* trustedComment = nullptr);

// Whether a trusted comment names `version`: the whole comment is the version,
// or one of its blank-separated words is "version:" followed by it.
bool commentNamesVersion(std::string_view comment, std::string_view version);

// Standard base64 (with padding) to bytes; false on malformed input.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace ambrel::updater
