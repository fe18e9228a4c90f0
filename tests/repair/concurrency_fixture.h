// Repairs that run at the same time: a file repair and an in-memory repair share no buffer and
// do not wait for each other; two calls of one road do, even when the first has been abandoned
// by its channel. A preview window that does not answer holds an in-memory repair; on POSIX a
// FIFO named like a picture holds a file repair (concurrency_posix_test.cc).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "program_folder.h"
#include "repair/memory_image_header.h"
#include "repair_fixtures.h"

namespace kz::test {

// Windows of this test are found by this test only, where the system can tell.
class CoordinatorConcurrency : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnWindowNamespace(run_.path()); }
  TempDir run_;
};

struct Block {
  explicit Block(const Bytes& image, std::int32_t kind, std::uint8_t id)
      : bytes(std::make_unique<std::byte[]>(kMemoryBlockSize)) {
    MemoryImageHeader header;
    header.requestId.fill(static_cast<std::byte>(id));
    header.imageKind = kind;
    header.imageLength = static_cast<std::int64_t>(image.size());
    WriteMemoryImageHeader(header, std::span<std::byte, 40>(bytes.get(), 40));
    std::memcpy(bytes.get() + 40, image.data(), image.size());
  }
  MemoryImageHeader Header() const {
    return ParseMemoryImageHeader(std::span<const std::byte, 40>(bytes.get(), 40));
  }
  Bytes Image() const {
    const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.get() + 40);
    return Bytes(start, start + Header().imageLength);
  }
  std::unique_ptr<std::byte[]> bytes;
};

}  // namespace kz::test
