/*
 * Finds the service by its window title, reads the two strings it publishes in the registry and
 * sends it paths as copy-data messages. Registry bytes become UTF-16 on the way in, and a path
 * becomes low-byte-first bytes on the way out. A failed read or send leaves its explanation in
 * `error`, while FindService reports failure by nullopt alone.
 */
#include "peer/kzpeer/service_link.h"

#include <cstdio>
#include <vector>

#include "host/host_constants.h"
#include "peer/kzpeer/peer_text.h"
#include "platform/registry.h"

namespace kz::peer {

namespace {

// Pairs of bytes are read low byte first, so 41 01 becomes U+0141, and an odd last byte is
// dropped. At most one zero is taken off the end; zeros elsewhere stay in the text.
std::u16string FromRegistryBytes(const std::vector<std::byte>& data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    text.push_back(static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                         (std::to_integer<unsigned>(data[i + 1]) << 8)));
  // The service writes no terminator, but a registry may keep one after the text (Wine's adds
  // it): the text ends there, as for any reader of such strings.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::optional<std::u16string> QueryString(const platform::RegistryKey& key,
                                          std::u16string_view name, std::string& error) {
  auto value = key.Query(std::u16string(name));
  if (!value.ok()) {
    error = "The registry holds no value " + ToDisplay(name) + ".";
    return std::nullopt;
  }
  // Without this check the bytes of a number or another type would be shown as if they were text.
  if (value->type != static_cast<std::uint32_t>(platform::RegistryType::kString)) {
    error = "The registry value " + ToDisplay(name) + " is not a string.";
    return std::nullopt;
  }
  return FromRegistryBytes(value->data);
}

}  // namespace

std::optional<platform::WindowHandle> FindService() {
  auto window = platform::FindWindowByTitle(host::kWindowTitle);
  if (!window.ok()) return std::nullopt;
  return window.value();
}

// Gives both values or none: the first one that fails ends the read, and its message is what the
// caller sees in `error`.
std::optional<PublishedValues> ReadPublishedValues(std::string& error) {
  auto key = platform::RegistryKey::Open(std::u16string(host::kResultKey));
  if (!key.ok()) {
    error = "The service has published no results yet.";
    return std::nullopt;
  }
  auto name = QueryString(*key, host::kFullFileNameValue, error);
  if (!name) return std::nullopt;
  auto repaired = QueryString(*key, host::kFullRepairedFileNameValue, error);
  if (!repaired) return std::nullopt;
  return PublishedValues{*name, *repaired};
}

bool SendPathRequest(const platform::WindowHandle& service, const std::u16string& path,
                     std::string& error) {
  std::vector<std::byte> payload;
  for (const char16_t unit : path) {
    // Splitting each unit by hand fixes the byte order whatever the machine's own: U+0141 is sent
    // as 41 01.
    payload.push_back(static_cast<std::byte>(unit & 0xFF));
    payload.push_back(static_cast<std::byte>(unit >> 8));
  }
  // The limit counts bytes, two for each UTF-16 unit, and a payload of exactly the limit still
  // passes. The check comes first, so a path that is too long never reaches the service.
  if (payload.size() > host::MAX_REQUEST_BYTES) {
    error = "The path is longer than a request can carry (" +
            std::to_string(host::MAX_REQUEST_BYTES) + " bytes).";
    return false;
  }
  auto sent = platform::SendCopyData(service, host::PATH_REQUEST_TAG, payload);
  if (!sent.ok()) {
    error = "The service did not take the request: it is no longer running.";
    return false;
  }
  return true;
}

void PrintPublishedValues(const PublishedValues& values) {
  std::printf("FullFileName: %s\n", ToDisplay(values.fullFileName).c_str());
  std::printf("FullRepairedFileName: %s\n", ToDisplay(values.fullRepairedFileName).c_str());
  // Pushes both lines out at once, even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace kz::peer
