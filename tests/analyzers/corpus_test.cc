// The real pictures of the shared corpus: no truncation of a small file may crash or read
// outside its bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "analyzers/gif_analyzer.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpeg_decode.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

// Every prefix of every small corpus file, each in a heap block of exactly its size, so that
// the sanitizer build catches any read past the data.
TEST(CorpusTruncation, EveryPrefixOfEverySmallFileIsHandled) {
  constexpr std::size_t kSmall = 20000;
  const auto jpegs = test::CorpusFiles("jpeg", ".jpg");
  const auto gifs = test::CorpusFiles("gif", ".gif");
  if (!jpegs || !gifs) GTEST_SKIP() << "corpus folder " KZ_CORPUS_DIR " is absent";
  CJPGAnalyzer jpeg;
  CGIFAnalyzer gif(nullptr);
  std::vector<std::pair<IImgAnalyzer*, std::filesystem::path>> work;
  for (const auto& file : *jpegs) work.emplace_back(&jpeg, file);
  for (const auto& file : *gifs) work.emplace_back(&gif, file);
  auto output = std::make_unique<std::uint8_t[]>(kSmall + 1);
  for (const auto& [analyzer, file] : work) {
    const Bytes data = test::ReadAll(file);
    if (data.size() > kSmall) continue;
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
      auto exact = std::make_unique<std::uint8_t[]>(cut == 0 ? 1 : cut);
      std::copy_n(data.begin(), cut, exact.get());
      const auto length = static_cast<std::int64_t>(cut);
      analyzer->CheckData(exact.get(), length, CheckOptions{});
      for (const std::int32_t fullSearch : {1, 0}) {
        std::int64_t outputSize = static_cast<std::int64_t>(kSmall + 1);
        std::int32_t enlarge = 1;
        if (!analyzer->RepairData(exact.get(), length, output.get(), &outputSize, &enlarge,
                                  fullSearch))
          continue;
        ASSERT_LE(outputSize, length + 1) << file << " cut at " << cut;
        if (analyzer == &jpeg) {
          ASSERT_FALSE(DecodeFails(output.get(), static_cast<std::uint32_t>(outputSize)))
              << file << " cut at " << cut << ": a repair must decode cleanly";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kz
