// The learned enlarger on its own: exact bytes on every build, the picture's edges, flat regions
// and steps, and that it restores more than Lanczos-3 does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "enhance/enlarge.h"
#include "enhance/lanczos.h"
#include "enhance/learned_enlarger.h"
#include "enhance/simd_level.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;
using testing::Fnv1a;
using testing::Shapes;

struct Model {
  const char* name;
  const LearnedEnlargerWeights* weights;
  int quality;  // of the previews each is used for
};
const auto kModels = std::to_array<Model>({
    {"clean", &kLearnedForClean, 95},
    {"compressed", &kLearnedForCompressed, 75},
});

// Each pixel repeated 2x2: a base that needs no floating point either.
Plane8 Repeated(const Plane8& src) {
  Plane8 out{2 * src.width, 2 * src.height, src.channels, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < src.channels; ++c) {
        out.pixels[(static_cast<std::size_t>(y) * out.width + x) * src.channels + c] =
            src.pixels[(static_cast<std::size_t>(y / 2) * src.width + x / 2) * src.channels + c];
      }
    }
  }
  return out;
}

const char* Name(SimdLevel level) {
  return level == SimdLevel::kAvx2 ? "AVX2" : "baseline";
}

Plane8 Detailed(const Plane8& src, const Model& m) {
  Plane8 out = ResizeLanczos3(src, 2 * src.width, 2 * src.height);
  for (int c = 0; c < src.channels; ++c) AddLearnedDetail(src, c, *m.weights, m.quality, out);
  return out;
}

TEST(LearnedEnlargerTest, WritesTheSameBytesTwiceAndOnEveryBuild) {
  // The expected values were taken from the native build; the Windows build, run under Wine,
  // must give the same bytes. A retrained network changes them: take them from a native run.
  struct Case {
    const char* model;
    const LearnedEnlargerWeights* weights;
    int quality, width, height;
    std::uint64_t hash;
  };
  const auto cases = std::to_array<Case>({
      {"clean", &kLearnedForClean, 95, 150, 70, 537432901138943590u},
      {"compressed", &kLearnedForCompressed, 85, 150, 70, 13877268413205158632u},
      {"compressed", &kLearnedForCompressed, 70, 33, 130, 13905841846542104934u},
  });
  for (const Case& c : cases) {
    const Plane8 src = Shapes(c.width, c.height, 1);
    for (const SimdLevel level : testing::SimdLevels()) {
      Plane8 first = Repeated(src), second = Repeated(src);
      AddLearnedDetail(src, 0, *c.weights, c.quality, first, level);
      AddLearnedDetail(src, 0, *c.weights, c.quality, second, level);
      EXPECT_EQ(first.pixels, second.pixels) << c.model;
      EXPECT_EQ(Fnv1a(first.pixels), c.hash)
          << c.model << " " << c.width << "x" << c.height << " " << Name(level);
    }
  }

  const Bytes jpeg = testing::EncodeFixture(Shapes(96, 72, 3), {.quality = 80});
  Bytes a(1 << 20), b(1 << 20);
  const std::size_t na = EnlargeJpeg(jpeg.data(), jpeg.size(), a.data(), a.size());
  const std::size_t nb = EnlargeJpeg(jpeg.data(), jpeg.size(), b.data(), b.size());
  ASSERT_GT(na, 0u);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + na), Bytes(b.begin(), b.begin() + nb));
}

TEST(LearnedEnlargerTest, EveryVectorWidthWritesTheSameBytes) {
  // The golden values above pin a few pictures; here both paths meet every picture border, the
  // strips' borders (every 64 columns), remainders of the pixel loops and noisy content that
  // drives every unit's sign both ways.
  if (BestSimdLevel() == SimdLevel::kBaseline) GTEST_SKIP() << "this processor has no AVX2";
  struct Case {
    int width, height, channels;
  };
  const auto cases = std::to_array<Case>(
      {{1, 1, 1}, {1, 37, 1}, {45, 1, 3}, {3, 2, 3}, {129, 20, 1}, {257, 33, 3}, {300, 41, 1}});
  std::uint32_t noise = 12345;
  for (const Case& c : cases) {
    Plane8 src = Shapes(c.width, c.height, c.channels);
    for (std::uint8_t& v : src.pixels) {
      noise = noise * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(std::clamp(v + static_cast<int>(noise >> 28) - 8, 0, 255));
    }
    const Plane8 lanczos = ResizeLanczos3(src, 2 * c.width, 2 * c.height);
    for (const Model& m : kModels) {
      Plane8 baseline = lanczos, wide = lanczos;
      for (int ch = 0; ch < c.channels; ++ch) {
        AddLearnedDetail(src, ch, *m.weights, m.quality, baseline, SimdLevel::kBaseline);
        AddLearnedDetail(src, ch, *m.weights, m.quality, wide, BestSimdLevel());
      }
      EXPECT_EQ(baseline.pixels, wide.pixels) << c.width << "x" << c.height << " " << m.name;
      if (std::min(c.width, c.height) > 2) {  // enough picture for the network to act on
        EXPECT_NE(baseline.pixels, lanczos.pixels) << c.width << "x" << c.height << " " << m.name;
      }
    }
  }
}

TEST(LearnedEnlargerTest, TilesJoinWithoutSeams) {
  // The network runs in strips of the picture; moving the picture by a few columns and rows moves
  // the strips' borders across its content, and must move the result by exactly as much away
  // from the picture's own edges.
  const Plane8 big = Shapes(200, 150, 1);
  const auto crop = [&](int x0, int y0, int w, int h) {
    Plane8 p{w, h, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) p.pixels[y * w + x] = big.pixels[(y0 + y) * 200 + x0 + x];
    }
    return p;
  };
  const Plane8 a_src = crop(0, 0, 180, 140), b_src = crop(13, 7, 180, 140);
  Plane8 a = Repeated(a_src), b = Repeated(b_src);
  AddLearnedDetail(a_src, 0, kLearnedForCompressed, 80, a);
  AddLearnedDetail(b_src, 0, kLearnedForCompressed, 80, b);
  const int margin = 16;  // enlarged pixels; well beyond the network's reach from an edge
  for (int y = margin; y < 2 * 133 - margin; ++y) {
    for (int x = margin; x < 2 * 167 - margin; ++x) {
      ASSERT_EQ(a.pixels[(y + 14) * 360 + x + 26], b.pixels[y * 360 + x]) << x << "," << y;
    }
  }
}

TEST(LearnedEnlargerTest, HandlesPicturesOfEverySizeThroughTheLibrary) {
  // One pixel wide or high, one pixel, odd sizes, sizes one beyond the network's strips.
  struct Case {
    int width, height, channels;
  };
  const auto cases = std::to_array<Case>(
      {{1, 1, 1}, {1, 40, 1}, {40, 1, 3}, {2, 2, 3}, {77, 51, 3}, {65, 129, 1}, {129, 3, 3}});
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    const Plane8 src = Shapes(c.width, c.height, c.channels);
    const Plane8 lanczos = ResizeLanczos3(src, 2 * c.width, 2 * c.height);
    for (const Model& m : kModels) {
      const Plane8 out = Detailed(src, m);
      ASSERT_EQ(out.pixels.size(), lanczos.pixels.size()) << name;
      // Near Lanczos-3: a correction, not a new picture. A pixel-wide picture has no second
      // dimension to learn from and must stay very close.
      int worst = 0;
      for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(out.pixels[i] - lanczos.pixels[i]));
      }
      EXPECT_LE(worst, std::min(c.width, c.height) == 1 ? 24 : 64) << name << " " << m.name;
    }
    const Bytes jpeg = testing::EncodeFixture(src, {.quality = 90});
    Bytes target(1 << 20);
    const std::size_t n = EnlargeJpeg(jpeg.data(), jpeg.size(), target.data(), target.size());
    ASSERT_GT(n, 0u) << name;
    const DecodeResult d = DecodeJpeg(target.data(), n, DecodeOptions{.out_space = JCS_RGB});
    EXPECT_TRUE(d.decoded) << name;
    EXPECT_EQ(d.width, 2 * c.width) << name;
    EXPECT_EQ(d.height, 2 * c.height) << name;
  }
}

TEST(LearnedEnlargerTest, LeavesFlatPicturesFlat) {
  for (const Model& m : kModels) {
    for (const int value : {0, 1, 77, 128, 254, 255}) {
      for (const auto& [w, h] : {std::pair{1, 1}, std::pair{31, 17}, std::pair{70, 66}}) {
        const Plane8 flat{w, h, 1,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h,
                                                    static_cast<std::uint8_t>(value))};
        const Plane8 out = Detailed(flat, m);
        EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(out.pixels.size(), value))
            << m.name << " " << value << " " << w << "x" << h;
      }
    }
  }
}

TEST(LearnedEnlargerTest, KeepsAStepMonotoneWithinTheRingingOfLanczos) {
  // A sharp step between two flat sides, across the picture and along it, rising and falling,
  // with room on both sides for Lanczos to ring (at 0 or 255 its ringing is cut off).
  struct Case {
    const char* name;
    bool vertical;  // the edge runs top to bottom
    int low, high;
  };
  const auto cases = std::to_array<Case>({
      {"rising across", true, 40, 200},
      {"falling across", true, 230, 10},
      {"rising down", false, 16, 240},
      {"small step", true, 120, 136},
  });
  const int n = 48;
  for (const Case& c : cases) {
    Plane8 src{n, n, 1, std::vector<std::uint8_t>(n * n)};
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        src.pixels[y * n + x] =
            static_cast<std::uint8_t>((c.vertical ? x : y) < 21 ? c.low : c.high);
      }
    }
    const Plane8 lanczos = ResizeLanczos3(src, 2 * n, 2 * n);
    const auto profile = [&](const Plane8& p, int line, int i) {
      return c.vertical ? p.pixels[line * 2 * n + i] : p.pixels[i * 2 * n + line];
    };
    const int sign = c.high > c.low ? 1 : -1;
    int lo = 255, hi = 0;
    for (int i = 0; i < 2 * n; ++i) {
      lo = std::min<int>(lo, profile(lanczos, n, i));
      hi = std::max<int>(hi, profile(lanczos, n, i));
    }
    // How far Lanczos rings beyond the two sides: no step back may be larger.
    const int ringing = std::max(hi - std::max(c.low, c.high), std::min(c.low, c.high) - lo);
    for (const Model& m : kModels) {
      const Plane8 out = Detailed(src, m);
      for (int line = 0; line < 2 * n; ++line) {
        for (int i = 0; i < 2 * n; ++i) {
          const int v = profile(out, line, i);
          ASSERT_GE(v, lo) << c.name << " " << m.name << " at " << i;
          ASSERT_LE(v, hi) << c.name << " " << m.name << " at " << i;
          if (i > 0) {
            ASSERT_LE(-sign * (v - profile(out, line, i - 1)), ringing)
                << c.name << " " << m.name << " at " << i << " of line " << line;
          }
        }
        // Far from the edge, both sides stay what they were.
        EXPECT_EQ(profile(out, line, 0), c.low) << c.name << " " << m.name;
        EXPECT_EQ(profile(out, line, 2 * n - 1), c.high) << c.name << " " << m.name;
      }
    }
  }
}

TEST(LearnedEnlargerTest, TreatsBothDirectionsAlike) {
  // The correction is the mean of the network's on the picture and on the picture transposed:
  // a transposed picture comes out transposed. Sums run in another order in the two directions,
  // so a level may differ here and there; kernels transposed wrongly would differ everywhere.
  const Plane8 src = Shapes(72, 56, 1);
  Plane8 turned{src.height, src.width, 1, std::vector<std::uint8_t>(src.pixels.size())};
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      turned.pixels[x * src.height + y] = src.pixels[y * src.width + x];
    }
  }
  for (const Model& m : kModels) {
    const Plane8 a = Detailed(src, m), b = Detailed(turned, m);
    const Plane8 lanczos = ResizeLanczos3(src, 2 * src.width, 2 * src.height);
    int worst = 0, differing = 0, corrected = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const int d = std::abs(a.pixels[y * a.width + x] - b.pixels[x * a.height + y]);
        worst = std::max(worst, d);
        differing += d != 0;
        corrected += a.pixels[y * a.width + x] != lanczos.pixels[y * a.width + x];
      }
    }
    EXPECT_LE(worst, 1) << m.name;
    EXPECT_LT(differing, corrected / 20) << m.name;
  }
}

TEST(LearnedEnlargerTest, TakesTheQuantiserIntoAccount) {
  // Faint noise over a gentle slope: the coarser the quantiser, the more of such detail is
  // compression noise. At quality 100 the thresholds are gone; lower, the result changes.
  const int n = 64;
  Plane8 src{n, n, 1, std::vector<std::uint8_t>(n * n)};
  std::uint32_t noise = 99;
  for (int i = 0; i < n * n; ++i) {
    noise = noise * 1103515245u + 12345u;
    src.pixels[i] = static_cast<std::uint8_t>(100 + i % n / 4 + static_cast<int>(noise >> 29));
  }
  const Plane8 lanczos = ResizeLanczos3(src, 2 * n, 2 * n);
  const auto enlarged = [&](int quality) {
    Plane8 out = lanczos;
    AddLearnedDetail(src, 0, kLearnedForCompressed, quality, out);
    return out.pixels;
  };
  EXPECT_EQ(LearnedQuantScale(100), 0.0f);
  EXPECT_EQ(LearnedQuantScale(50), 1.0f);
  EXPECT_EQ(LearnedQuantScale(25), 2.0f);
  EXPECT_EQ(LearnedQuantScale(0), LearnedQuantScale(1));
  const auto fine = enlarged(100), coarse = enlarged(70);
  EXPECT_NE(fine, lanczos.pixels);
  EXPECT_NE(coarse, lanczos.pixels);
  EXPECT_NE(fine, coarse);
  EXPECT_EQ(enlarged(85), enlarged(85));
}

TEST(LearnedEnlargerTest, RestoresMoreThanLanczos) {
  // Sharp shapes halved by a 2x2 mean, as a camera makes its preview; the network was never shown
  // them. Weights written in the wrong order would fall below Lanczos here.
  const Plane8 scene = Shapes(256, 192, 1);
  const Plane8 half = testing::Shrink(scene, 2);
  const double lanczos = testing::Psnr(scene, ResizeLanczos3(half, 256, 192));
  for (const Model& m : kModels) {
    EXPECT_GT(testing::Psnr(scene, Detailed(half, m)), lanczos + 0.3) << m.name;
  }
}

}  // namespace
}  // namespace kz::enhance
