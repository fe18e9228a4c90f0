#include "enhance/scan_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "enhance/damage.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

ScanSyntax Walk(const Bytes& b) {
  return WalkScanSyntax(b.data(), b.size());
}

// A Huffman symbol and the magnitude bits after it.
struct Symbol {
  int symbol = 0;
  int value_bits = 0;
  int value = 0;
};
using Block = std::vector<Symbol>;  // the DC symbol first, then the AC symbols

constexpr Symbol kEob{0x00, 0, 0};
constexpr Symbol kRunOf16{0xF0, 0, 0};

// What a grey stream is made of: blocks in order, and how each restart interval ends.
struct Stream {
  int width = 16;   // two MCUs per row
  int height = 32;  // four MCU rows
  int restart = 0;
  std::uint8_t dc_step = 8;
  std::uint8_t ac_step = 8;
  std::vector<Block> blocks = std::vector<Block>(8, Block{{0, 0, 0}, kEob});
  int zero_padding_from = -1;               // from this interval on, pad before markers with zeros
  std::vector<std::uint8_t> before_marker;  // bytes written before every marker
  std::vector<std::uint8_t> before_end;     // bytes written before the end only
  int restart_number_skew = 0;
};

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void Put(int value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = (byte_ << 1) | ((value >> i) & 1);
      if (++count_ == 8) Flush();
    }
  }
  void Pad(bool ones) {
    while (count_ != 0) Put(ones ? 1 : 0, 1);
  }

 private:
  void Flush() {
    out_.push_back(static_cast<std::uint8_t>(byte_));
    if (byte_ == 0xFF) out_.push_back(0);
    byte_ = 0;
    count_ = 0;
  }
  Bytes& out_;
  int byte_ = 0;
  int count_ = 0;
};

// A baseline grey JPEG whose tables hold every symbol, so that a stream can say anything: DC
// symbols 0-15 as 5-bit codes equal to the symbol, AC symbols 0-254 as 9-bit codes equal to the
// symbol.
Bytes Build(const Stream& s) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00, s.dc_step};
  for (int k = 1; k < 64; ++k) out.push_back(s.ac_step);
  out.insert(out.end(),
             {0xFF, 0xC0, 0x00, 11, 8, static_cast<std::uint8_t>(s.height >> 8),
              static_cast<std::uint8_t>(s.height), static_cast<std::uint8_t>(s.width >> 8),
              static_cast<std::uint8_t>(s.width), 1, 1, 0x11, 0});
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 3 + 16 + 16, 0x00, 0, 0, 0, 0, 16});
  for (int i = 0; i < 11; ++i) out.push_back(0);
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(i));
  const int ac_length = 3 + 16 + 255;
  out.insert(out.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(ac_length >> 8),
                         static_cast<std::uint8_t>(ac_length), 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 255});
  for (int i = 0; i < 7; ++i) out.push_back(0);
  for (int i = 0; i < 255; ++i) out.push_back(static_cast<std::uint8_t>(i));
  if (s.restart > 0)
    out.insert(out.end(), {0xFF, 0xDD, 0x00, 4, 0x00, static_cast<std::uint8_t>(s.restart)});
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 8, 1, 1, 0x00, 0, 63, 0});
  BitWriter bits(out);
  int interval = 0;
  const auto end_interval = [&] {
    bits.Pad(s.zero_padding_from < 0 || interval++ < s.zero_padding_from);
    out.insert(out.end(), s.before_marker.begin(), s.before_marker.end());
  };
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    if (s.restart > 0 && i > 0 && i % static_cast<std::size_t>(s.restart) == 0) {
      end_interval();
      const int n = static_cast<int>(i) / s.restart - 1 + s.restart_number_skew;
      out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (n & 7))});
    }
    for (std::size_t j = 0; j < s.blocks[i].size(); ++j) {
      const Symbol& sym = s.blocks[i][j];
      bits.Put(sym.symbol, j == 0 ? 5 : 9);
      bits.Put(sym.value, sym.value_bits);
    }
  }
  end_interval();
  out.insert(out.end(), s.before_end.begin(), s.before_end.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Codes a coefficient of 1 at index k (the block holds only its DC so far) with runs of 16 and
// one run of up to 15 zeros, and ends the block as an encoder does.
void CoefficientAt(Block& b, int k) {
  b.resize(1);
  int next = 1;
  for (; k - next > 15; next += 16) b.push_back(kRunOf16);
  b.push_back(Symbol{((k - next) << 4) | 1, 1, 1});
  if (k < 63) b.push_back(kEob);
}

// Each rule fires at the MCU row of the block that breaks it (8 rows each, two blocks a row), and
// libjpeg decodes each of these streams without a warning; the stream the rules allow walks
// clean.
TEST(ScanSyntaxTest, EachRuleNamesTheRowOfItsBlock) {
  struct Case {
    const char* name;
    std::function<void(Stream&)> edit;
    ScanFault fault;
    int row;
    bool runs_on = false;  // the data runs on past the last MCU
  };
  const std::vector<Case> cases = {
      {"what the rules allow",
       [](Stream& s) {
         CoefficientAt(s.blocks[3], 63);
         CoefficientAt(s.blocks[4], 40);
       },
       ScanFault::kNone, -1},
      {"a run past 63", [](Stream& s) { CoefficientAt(s.blocks[5], 64); }, ScanFault::kRunPast63,
       16},
      {"a run of 16 before end-of-block",
       [](Stream& s) { s.blocks[2].insert(s.blocks[2].begin() + 1, kRunOf16); },
       ScanFault::kRunOf16AtEnd, 8},
      {"a run of 16 that ends the block",
       [](Stream& s) {
         // 1 at k = 1, 2 * 16 zeros, 1 at k = 47, 16 zeros to the end
         s.blocks[7] = {{0, 0, 0}, {0x01, 1, 1}, kRunOf16, kRunOf16, {0xD1, 1, 1}, kRunOf16};
       },
       ScanFault::kRunOf16AtEnd, 24},
      {"an undefined run/size (5, 0)",
       [](Stream& s) {
         s.blocks[4].insert(s.blocks[4].begin() + 1, Symbol{0x50, 0, 0});
       },
       ScanFault::kUndefinedRun, 16},
      {"a DC category of 12",
       [](Stream& s) {
         s.blocks[1][0] = {12, 12, 4095};
       },
       ScanFault::kCategory, 0},
      {"an AC category of 11",
       [](Stream& s) {
         s.blocks[6].insert(s.blocks[6].begin() + 1, Symbol{0x0B, 11, 2047});
       },
       ScanFault::kCategory, 24},
      // 1024 + one step of 8: 129 steps at most.
      {"DC at the bound",
       [](Stream& s) {
         s.blocks[0][0] = {8, 8, 129};
       },
       ScanFault::kNone, -1},
      {"DC past the bound, by prediction",
       [](Stream& s) {
         s.blocks[2][0] = {7, 7, 100};
         s.blocks[5][0] = {5, 5, 30};
       },
       ScanFault::kImpossibleDc, 16},
      {"an AC coefficient past the bound",
       [](Stream& s) {
         s.blocks[3].insert(s.blocks[3].begin() + 1, Symbol{0x08, 8, 138});
       },
       ScanFault::kImpossibleCoefficient, 8},
      // Near black (mean -120) a block cannot vary much; at mid grey the same AC term is fine.
      {"texture on a mid-grey block",
       [](Stream& s) {
         s.blocks[3].insert(s.blocks[3].begin() + 1, Symbol{0x07, 7, 70});
       },
       ScanFault::kNone, -1},
      {"texture on a near-black block",
       [](Stream& s) {
         s.blocks[2][0] = {7, 7, 120 ^ 127};  // -120
         s.blocks[3].insert(s.blocks[3].begin() + 1, Symbol{0x07, 7, 70});
       },
       ScanFault::kImpossibleEnergy, 8},
      {"padding of zeros at the end",
       [](Stream& s) {
         s.blocks[0][0] = {1, 1, 1};  // 113 bits: the last byte is padded
         s.zero_padding_from = 0;
       },
       ScanFault::kPadding, -1},
      {"a byte left before the end", [](Stream& s) { s.before_marker = {0x5A}; }, ScanFault::kEnd,
       -1},
      // The picture's last MCU ends inside a byte; an encoder pads the rest with ones.
      {"a block past the last MCU",
       [](Stream& s) {
         s.blocks[0][0] = {1, 1, 1};
         s.blocks.push_back(Block{{0, 0, 0}, kEob});
       },
       ScanFault::kEnd, -1, true},
      {"a byte after the padding",
       [](Stream& s) {
         s.blocks[0][0] = {1, 1, 1};
         s.before_marker = {0x00};
       },
       ScanFault::kEnd, -1},
  };
  for (const Case& c : cases) {
    Stream s;
    c.edit(s);
    const Bytes jpeg = Build(s);
    const DecodeResult d = DecodeJpeg(jpeg.data(), jpeg.size(), DecodeOptions{.read_to_end = true});
    EXPECT_TRUE(d.decoded && d.clean_rows == s.height) << c.name << ": libjpeg warned";
    const ScanSyntax r = Walk(jpeg);
    EXPECT_TRUE(r.walked) << c.name;
    EXPECT_EQ(r.fault, c.fault) << c.name;
    EXPECT_EQ(r.odd_row, c.row) << c.name;
    EXPECT_EQ(r.odd_end, c.fault == ScanFault::kEnd || c.fault == ScanFault::kPadding) << c.name;
    EXPECT_EQ(r.data_runs_on, c.runs_on) << c.name;
  }
}

// libjpeg reads 0xFF 0xFF 0x00 as one stuffed 0xFF: the same picture, though no encoder writes it.
TEST(ScanSyntaxTest, FillBytesBeforeAStuffedByteAreOdd) {
  const Bytes intact = testing::EncodeFixture(testing::MakeScene(160, 120, 3, 13), {});
  Bytes odd = intact;
  std::size_t i = testing::ScanDataStart(odd);
  while (i + 1 < odd.size() && !(odd[i] == 0xFF && odd[i + 1] == 0)) ++i;
  ASSERT_LT(i + 1, odd.size());
  odd.insert(odd.begin() + static_cast<long>(i), 0xFF);
  const auto decode = [](const Bytes& b) {
    return DecodeJpeg(b.data(), b.size(), DecodeOptions{.out_space = JCS_RGB}).image.pixels;
  };
  EXPECT_EQ(decode(odd), decode(intact));
  EXPECT_EQ(Walk(intact).fault, ScanFault::kNone);
  EXPECT_EQ(Walk(odd).fault, ScanFault::kStuffing);
}

// A fault found at a restart marker lies somewhere in the interval the marker closes: its first
// MCU is named. Padding that is not all ones is only a hint there too.
TEST(ScanSyntaxTest, FaultsAtRestartMarkersNameTheirInterval) {
  struct Case {
    const char* name;
    std::function<void(Stream&)> edit;
    ScanFault fault;
    int row;
    bool runs_on = false;  // the data runs on past the last MCU
  };
  const std::vector<Case> cases = {
      {"clean", [](Stream&) {}, ScanFault::kNone, -1},
      {"padding of zeros", [](Stream& s) { s.zero_padding_from = 0; }, ScanFault::kPadding, -1},
      {"a byte before the marker", [](Stream& s) { s.before_marker = {0x12}; }, ScanFault::kRestart,
       0},
      {"the wrong marker", [](Stream& s) { s.restart_number_skew = 1; }, ScanFault::kRestart, 0},
      {"padding of zeros in the third interval", [](Stream& s) { s.zero_padding_from = 2; },
       ScanFault::kPadding, -1},
      {"a run past 63 in the third interval", [](Stream& s) { CoefficientAt(s.blocks[5], 64); },
       ScanFault::kRunPast63, 16},
  };
  for (const Case& c : cases) {
    Stream s;
    s.restart = 2;
    c.edit(s);
    const ScanSyntax r = Walk(Build(s));
    EXPECT_EQ(r.fault, c.fault) << c.name;
    EXPECT_EQ(r.odd_row, c.row) << c.name;
    EXPECT_EQ(r.odd_end, c.fault == ScanFault::kPadding) << c.name;
  }
  // The last interval ends at the end of the scan: its first MCU (the fourth) is named.
  Stream s;
  s.height = 24;
  s.restart = 3;
  s.blocks.resize(6);
  s.before_end = {0x5A};
  const ScanSyntax r = Walk(Build(s));
  EXPECT_EQ(r.fault, ScanFault::kEnd);
  EXPECT_EQ(r.odd_row, 8);
  EXPECT_FALSE(r.odd_end);
}

// Whatever real encoders write walks clean: libjpeg at every quality and sampling, with restart
// markers, grey, and the most energetic blocks there are; files of several scans are not judged.
TEST(ScanSyntaxTest, IntactPicturesWalkClean) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char kind : {'c', 'w', 'b', 'n'}) {
    for (const int quality : {100, 90, 50, 5}) {
      for (const int channels : {1, 3}) {
        files.emplace_back(
            std::string(1, kind) + " q" + std::to_string(quality) + " " + std::to_string(channels),
            testing::EncodeFixture(testing::Extreme(48, 40, channels, kind),
                                   {.quality = quality, .subsample = quality < 60}));
      }
    }
  }
  const Plane8 scene = testing::MakeScene(200, 120, 3, 11);
  files.emplace_back("scene", testing::EncodeFixture(scene, {}));
  files.emplace_back("scene 4:4:4 q98",
                     testing::EncodeFixture(scene, {.quality = 98, .subsample = false}));
  files.emplace_back("restart markers", testing::EncodeFixture(scene, {.restart_rows = 1}));
  files.emplace_back("shapes, grey", testing::EncodeFixture(testing::Shapes(200, 120, 1), {}));
  files.emplace_back("shapes q100",
                     testing::EncodeFixture(testing::Shapes(200, 120, 3), {.quality = 100}));
  for (const auto& [name, jpeg] : files) {
    const ScanSyntax r = Walk(jpeg);
    EXPECT_TRUE(r.walked) << name;
    EXPECT_EQ(r.fault, ScanFault::kNone) << name;
    EXPECT_EQ(r.odd_row, -1) << name;
  }
  EXPECT_FALSE(Walk(testing::EncodeFixture(scene, {.progressive = true})).walked);
}

// Every input is hostile: cut headers, tables that do not fit, sizes the data cannot hold,
// garbage. The walk stays within the bytes and its time within their length.
TEST(ScanSyntaxTest, HostileInputsAreSafe) {
  const Bytes jpeg = testing::EncodeFixture(testing::MakeScene(120, 80, 3, 12), {});
  const std::size_t data = testing::ScanDataStart(jpeg);
  for (std::size_t n = 0; n < data + 64; ++n) {
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(n));
    const ScanSyntax r = Walk(cut);
    if (r.walked) {
      EXPECT_NE(r.fault, ScanFault::kNone) << n;  // cut inside the data
    }
  }
  Stream huge;
  huge.width = huge.height = 65535;
  const ScanSyntax big = Walk(Build(huge));
  EXPECT_EQ(big.fault, ScanFault::kDataEnds);
  EXPECT_EQ(big.odd_row, 0);
  // Garbage after good headers, and garbage throughout.
  std::uint32_t state = 99;
  for (int round = 0; round < 200; ++round) {
    Bytes b = round < 100 ? Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(data))
                          : Bytes{0xFF, 0xD8};
    for (int i = 0; i < 3000; ++i) {
      state = state * 1664525u + 1013904223u;
      b.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    Walk(b);
  }
  // Tables that overflow their code lengths, and a DC table with symbols above 15.
  Bytes bad = Build(Stream{});
  for (std::size_t i = 0; i + 1 < bad.size(); ++i) {
    if (bad[i] == 0xFF && bad[i + 1] == 0xC4) {
      Bytes overfull = bad;
      overfull[i + 5] = 2;  // two codes of length 1: one is all ones
      overfull[i + 5 + 4] = 14;
      EXPECT_FALSE(Walk(overfull).walked);
      Bytes symbol = bad;
      symbol[i + 5 + 16 + 15] = 16;
      EXPECT_FALSE(Walk(symbol).walked);
      break;
    }
  }
  EXPECT_FALSE(WalkScanSyntax(nullptr, 0).walked);
}

// The rating counts a fault the decoder says nothing of from its row on.
TEST(ScanSyntaxTest, TheRatingCountsTheFault) {
  Stream s;
  s.height = 64;
  s.blocks.resize(16, Block{{0, 0, 0}, kEob});
  CoefficientAt(s.blocks[8], 64);
  const Bytes jpeg = Build(s);
  EXPECT_EQ(RateDamage(jpeg.data(), jpeg.size()), 50);
  const DamageEvidence ev = GatherEvidence(jpeg.data(), jpeg.size());
  EXPECT_EQ(ev.clean_rows, 64);
  EXPECT_EQ(ev.syntax_row, 32);
}

}  // namespace
}  // namespace kz::enhance
