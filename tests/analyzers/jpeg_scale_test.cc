// The decode test at 1/8 scale gives the verdict of the full-size decode: the warnings come from
// the marker reader and the entropy decoder, which read the same bytes at either size. Shown
// over every corpus picture and thousands of damaged ones of every coding: cut, overwritten and
// spliced, baseline, progressive, arithmetic, with restart markers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analyzers/jpeg_decode.h"
#include "fixtures.h"
#include "jpeg_encode.h"

namespace kz {
namespace {

using test::Bytes;

struct Picture {
  std::string name;
  Bytes bytes;
};

// A photo-like scene (gradients, an edge, some noise), so that every coefficient band carries
// data and damage lands in all of them.
Bytes Encode(int width, int height, int channels, const test::JpegEncodeOptions& options) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const double wave = 60 * std::sin(x * 0.21 + c) * std::cos(y * 0.13);
        const int edge = x > width / 2 ? 50 : 0;
        const int value = 100 + static_cast<int>(wave) + edge + static_cast<int>(random() % 24);
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
  return test::EncodeJpegPixels(pixels.data(), width, height, channels, options);
}

std::vector<Picture> GeneratedPictures() {
  auto options = [](bool progressive, bool arithmetic, int restartRows, bool subsample) {
    test::JpegEncodeOptions o;
    o.quality = 90;
    o.progressive = progressive;
    o.arithmetic = arithmetic;
    o.restart_rows = restartRows;
    o.subsample = subsample;
    return o;
  };
  return {
      {"baseline 4:2:0", Encode(160, 120, 3, options(false, false, 0, true))},
      {"baseline 4:4:4, restart markers", Encode(120, 96, 3, options(false, false, 1, false))},
      {"baseline grey", Encode(136, 104, 1, options(false, false, 0, true))},
      {"progressive 4:2:0", Encode(160, 120, 3, options(true, false, 0, true))},
      {"progressive, restart markers", Encode(128, 96, 3, options(true, false, 2, true))},
      {"arithmetic 4:2:0", Encode(160, 120, 3, options(false, true, 0, true))},
      {"arithmetic, restart markers", Encode(128, 96, 3, options(false, true, 1, false))},
      {"arithmetic progressive", Encode(144, 112, 3, options(true, true, 0, true))},
  };
}

bool FullSizeFails(const Bytes& b) {
  return DecodeFails(b.data(), static_cast<std::uint32_t>(b.size()), DecodeScale::kFull);
}

bool EighthFails(const Bytes& b) {
  return DecodeFails(b.data(), static_cast<std::uint32_t>(b.size()), DecodeScale::kEighth);
}

// Damaged copies of `picture`: cut at many points, bytes overwritten (one to four, anywhere
// after the first few), and spliced with the other pictures' tails.
std::vector<Bytes> Mutations(const Bytes& picture, const std::vector<Picture>& others, int count,
                             std::mt19937& random) {
  std::vector<Bytes> result;
  const auto at = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(random);
  };
  for (int i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0:  // cut
        result.emplace_back(picture.begin(),
                            picture.begin() + static_cast<long>(at(2, picture.size() - 1)));
        break;
      case 1:
      case 2: {  // overwritten
        Bytes copy = picture;
        const int bytes = 1 + static_cast<int>(at(0, 3));
        for (int b = 0; b < bytes; ++b)
          copy[at(4, copy.size() - 1)] = static_cast<std::uint8_t>(at(0, 255));
        result.push_back(std::move(copy));
        break;
      }
      default: {  // spliced: this picture's head, another's tail
        const Bytes& other = others[at(0, others.size() - 1)].bytes;
        Bytes copy(picture.begin(), picture.begin() + static_cast<long>(at(2, picture.size() - 1)));
        copy.insert(copy.end(), other.begin() + static_cast<long>(at(2, other.size() - 1)),
                    other.end());
        result.push_back(std::move(copy));
        break;
      }
    }
  }
  return result;
}

TEST(DecodeScale, EighthScaleGivesTheFullSizeVerdict) {
  std::vector<Picture> pictures = GeneratedPictures();
  const auto corpus = test::CorpusFiles("jpeg", ".jpg");
  if (corpus) {
    for (const auto& path : *corpus)
      pictures.push_back({path.filename().string(), test::ReadAll(path)});
  } else {
    std::printf("corpus missing: the generated pictures only\n");
  }
  std::mt19937 random(20261223);
  int compared = 0;
  int damaged = 0;
  for (const Picture& picture : pictures) {
    ASSERT_FALSE(FullSizeFails(picture.bytes)) << picture.name << " is not intact";
    EXPECT_FALSE(EighthFails(picture.bytes)) << picture.name;
    // The corpus photos are larger: fewer of their copies keep the run short.
    const int count = picture.bytes.size() > 40000 ? 150 : 500;
    int index = 0;
    for (const Bytes& mutated : Mutations(picture.bytes, pictures, count, random)) {
      const bool full = FullSizeFails(mutated);
      EXPECT_EQ(EighthFails(mutated), full) << picture.name << ", copy " << index;
      damaged += full ? 1 : 0;
      ++compared;
      ++index;
    }
  }
  std::printf("compared %d damaged copies, %d of them damaged at full size\n", compared, damaged);
  // Copies whose damage the decoder cannot see (a changed byte of a comment or a table) must be
  // a minority, or the comparison would say little.
  EXPECT_GT(damaged, compared * 6 / 10);
}

}  // namespace
}  // namespace kz
