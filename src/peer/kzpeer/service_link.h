// How kzpeer reaches a running service: its window, the two published registry values, path
// requests and the close request.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

namespace kz::peer {

// The service window, or nullopt when no service runs for this user.
std::optional<platform::WindowHandle> FindService();

struct PublishedValues {
  std::u16string fullFileName;
  std::u16string fullRepairedFileName;
};

// Both values as stored, their byte counts taken as the lengths; nullopt with `error` filled
// when the key or a value is missing or unreadable.
std::optional<PublishedValues> ReadPublishedValues(std::string& error);

// Sends one path request with `path` as UTF-16LE without a terminator and waits for the
// service to answer. False with `error` filled when it could not be delivered.
bool SendPathRequest(const platform::WindowHandle& service, const std::u16string& path,
                     std::string& error);

// Prints "FullFileName: …" and "FullRepairedFileName: …".
void PrintPublishedValues(const PublishedValues& values);

}  // namespace kz::peer
