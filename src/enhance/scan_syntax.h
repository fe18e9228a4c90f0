// Where a single-scan Huffman JPEG's entropy-coded data first does something no conforming encoder
// writes, though libjpeg decodes it without a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kz::enhance {

// What the walker found first.
enum class ScanFault {
  kNone,
  kBadCode,                // a code the Huffman table does not hold
  kDataEnds,               // a marker or the end of the data before the last MCU
  kCategory,               // a DC category above 11 or an AC category above 10
  kUndefinedRun,           // a run/size symbol (1..14, 0)
  kRunPast63,              // a run of zeros past the block's last coefficient
  kRunOf16AtEnd,           // a run of 16 zeros with no nonzero coefficient after it
  kImpossibleDc,           // a DC, after prediction, that no 8-bit block has
  kImpossibleCoefficient,  // an AC coefficient that no 8-bit block has
  kImpossibleEnergy,       // more AC energy than an 8-bit block of its mean can have
  kStuffing,               // 0xFF 0xFF 0x00 inside the data
  kRestart,                // left-over bytes or the wrong marker at a restart
  kEnd,                    // left-over bytes after the last MCU
  kPadding,                // padding bits before a marker that are not all ones: a hint only
};

// A coefficient of the scan's first component (luma) that stands out from every other block's at
// its zigzag position. A misread symbol that the decoder got over inside one block gives that
// block a magnitude at some position that nothing else in the picture comes near, though every
// rule holds and the pixels look like any busy block's; an intact picture's largest magnitudes
// at a position come in company (an edge crosses many blocks alike). Evidence, not proof: the
// threshold on the ratio is fitted on intact pictures.
struct CoefficientOutlier {
  int position = 0;  // zigzag index, 1-63
  float ratio = 0;   // the largest magnitude there over the next largest (taken as at least 1)
  int row = -1;      // the top row of the block that holds it, in the picture's own rows
};

struct ScanSyntax {
  // The data was walked: a sequential 8-bit Huffman frame whose one scan holds every component,
  // with every table it names. Anything else (progressive, arithmetic, several scans, a missing
  // table) is not judged.
  bool walked = false;
  // The top row, in the picture's own rows, of the first MCU row where the data breaks the
  // coding rules; -1 when none does.
  int odd_row = -1;
  // Padding bits before a marker that are not all ones, or (without restart markers) whole bytes
  // left after the last MCU: the decoder may have lost step somewhere. A hint, not proof: an
  // encoder might pad otherwise, which would make every intact picture of it look damaged. With
  // restart markers, bytes left over name their interval in odd_row instead.
  bool odd_end = false;
  // Bytes are left after the last MCU, and the bits before them are no encoder's padding: the
  // scan's own data runs on past the last MCU (bytes appended after a clean end follow padding
  // ones), so the decoder lost step somewhere above. Without restart markers only.
  bool data_runs_on = false;
  ScanFault fault = ScanFault::kNone;
  // Per AC position whose largest magnitude over the MCUs walked (up to a fault) is at least
  // kOutlierFloor steps and kOutlierAmplitudeFloor dequantised: fewer steps are too few bits for
  // their ratio to mean anything, and with fine steps (quality near 100) a sharp detail of the
  // scene stands alone at a high frequency by a wide ratio, though it moves its samples little.
  // Held in place: the walk allocates nothing.
  std::array<CoefficientOutlier, 63> outliers{};
  int outlier_count = 0;
};

inline constexpr int kOutlierFloor = 5;
// Dequantised, 8 per level: a term that moves some sample of its block by at least 24 levels.
inline constexpr int kOutlierAmplitudeFloor = 96;

// Walks the first scan of data. Reads nothing past length; costs time in proportion to the bytes
// walked. Never throws. Luma blocks that reach row outlier_rows (the picture's rows) or below
// count towards no outlier: a banner's glyphs there hold magnitudes that no block of the scene
// comes near.
ScanSyntax WalkScanSyntax(const std::uint8_t* data, std::size_t length,
                          int outlier_rows = std::numeric_limits<int>::max()) noexcept;

}  // namespace kz::enhance
