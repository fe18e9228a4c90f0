// The salvage in four steps: decode the main picture whole and find its seam (the first damaged
// row at iMCU-row precision, from the entropy decoder's position); pick the fill; build the rows
// below the seam; encode at the main picture's quality and sampling with its application
// segments.
#include "salvage/salvage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "enhance/jpeg_reader.h"
#include "enhance/jpeg_writer.h"
#include "enhance/quality.h"
#include "enhance/resample.h"
#include "salvage/embedded_search.h"
#include "salvage/exif_orientation.h"
#include "salvage/preview_fit.h"
#include "salvage/seam_blend.h"
#include "salvage/segment_walk.h"

namespace kz::salvage {
namespace {

using enhance::DecodeResult;
using enhance::Plane8;

// Fewer band rows than this say too little to fit a colour match or choose a placement on.
constexpr int kMinBandRows = 8;
// Another placement is taken over the likeliest only when it fits the band clearly better.
constexpr double kClearlyBetter = 0.8;
// What a decoder shows where no data arrived.
constexpr std::uint8_t kGrey = 128;

SalvageResult NotSalvaged(std::string reason) {
  SalvageResult result;
  result.reason = std::move(reason);
  return result;
}

std::optional<J_COLOR_SPACE> WorkingSpace(enhance::ColorModel model) {
  switch (model) {
    case enhance::ColorModel::kGray:
      return JCS_GRAYSCALE;
    case enhance::ColorModel::kYCbCr:
      return JCS_YCbCr;
    case enhance::ColorModel::kRgb:
      return JCS_RGB;
    default:
      // CMYK and YCCK: cameras write none, and re-encoding Adobe's inverted channels faithfully
      // is not worth a wrong-coloured result.
      return std::nullopt;
  }
}

int ImcuHeight(const DecodeResult& main) {
  int v = 1;
  for (int c = 0; c < std::min(main.components, 4); ++c) v = std::max(v, main.v_samp[c]);
  return v * DCTSIZE;
}

// The source's application segments that still describe the salvaged picture. Left out: APP14
// "Adobe" (libjpeg writes its own where the colour space needs one) and APP2 "MPF", whose offsets
// point at pictures behind the main one, which the salvaged file does not hold.
std::vector<enhance::AppSegment> KeptSegments(std::span<const std::uint8_t> bytes,
                                              const StreamLayout& layout) {
  std::vector<enhance::AppSegment> kept;
  for (const Segment& s : layout.app) {
    const auto data = bytes.subspan(s.data, s.length);
    const auto starts = [&](const char* tag) {
      const std::size_t n = std::strlen(tag);
      return data.size() >= n && std::memcmp(data.data(), tag, n) == 0;
    };
    if (s.marker == 0xEE && starts("Adobe")) continue;
    if (s.marker == 0xE2 && starts("MPF")) continue;
    kept.push_back({s.marker, data});
  }
  return kept;
}

int OrientationOf(std::span<const std::uint8_t> bytes, const StreamLayout& layout) {
  for (const Segment& s : layout.app) {
    if (s.marker == 0xE1) {
      const int value = ExifOrientation(bytes.subspan(s.data, s.length));
      if (value != 1) return value;
    }
  }
  return 1;
}

// The embedded picture scaled over the rows [top, height) of the main picture, in the placement
// that fits the band [top, seam) above the seam best; colour matched and joined at the seam.
// coarse: the rows above the seam hold only a progressive file's first DC pass, an eighth of the
// picture's resolution; an embedded picture that resolves at least as much then fills every row,
// and those rows only guide its placement and colour. Returns the rows kept above the seam.
int FillFromPreview(Plane8& picture, int seam, bool coarse, const Plane8& preview,
                    int orientation) {
  const int width = picture.width, height = picture.height;
  int band = std::min(seam, std::max(kMatchBandRows, height / 8));
  int top = seam - band;
  std::vector<PreviewPlacement> placements = PlacePreview(preview, width, height, orientation);
  if (placements.empty()) return seam;
  std::size_t chosen = 0;
  if (band >= kMinBandRows && placements.size() > 1) {
    double best = -1.0;
    for (std::size_t i = 0; i < placements.size(); ++i) {
      const Plane8 rows = enhance::ResampleLanczos3(placements[i].picture, placements[i].window,
                                                    width, height, {top, seam});
      const double residual = MatchColour(picture, top, seam, rows, 1).residual;
      if (i == 0) {
        best = residual;
      } else if (residual < kClearlyBetter * best) {
        best = residual;
        chosen = i;
      }
    }
  }
  const PreviewPlacement& placement = placements[chosen];
  int kept = seam;
  if (coarse && placement.window.width * DCTSIZE >= width) {
    kept = 0;
    top = 0;
    band = seam;
  }
  const Plane8 fill =
      enhance::ResampleLanczos3(placement.picture, placement.window, width, height, {top, height});
  // Squares of four of the embedded picture's pixels: two of its chroma samples where those are
  // halved.
  const int block =
      std::max(1, static_cast<int>(std::ceil(4.0 * width / std::max(1.0, placement.window.width))));
  const ColourMatch match =
      band >= kMinBandRows ? MatchColour(picture, top, seam, fill, block) : ColourMatch{};
  JoinFill(picture, kept, fill, top, match, std::min(kBlendRows, kept));
  return kept;
}

// With vertically subsampled chroma, the last row above the seam mixes in the chroma of the
// damaged row below it; a cut picture ends there, so it takes the chroma of the row above.
void MendLastRowChroma(Plane8& picture) {
  if (picture.channels != 3 || picture.height < 2) return;
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
  std::uint8_t* last = picture.pixels.data() + stride * (picture.height - 1);
  const std::uint8_t* above = last - stride;
  for (std::size_t i = 0; i < stride; i += 3) {
    last[i + 1] = above[i + 1];
    last[i + 2] = above[i + 2];
  }
}

}  // namespace

const char* FillName(Fill fill) {
  switch (fill) {
    case Fill::kPreview:
      return "preview";
    case Fill::kCrop:
      return "crop";
    case Fill::kGrey:
      return "grey";
    case Fill::kWhole:
      return "whole";
  }
  return "?";
}

SalvageResult Salvage(std::span<const std::uint8_t> bytes, const SalvageRequest& request) {
  const DecodeResult head = enhance::DecodeJpeg(
      bytes.data(), bytes.size(), {.header_only = true, .max_pixels = kMaxSalvagePixels});
  if (!head.header_ok) {
    if (std::uint64_t{1} * head.width * head.height > kMaxSalvagePixels) {
      return NotSalvaged("the picture is larger than the 67108864 pixels salvage takes");
    }
    return NotSalvaged("no decodable JPEG header");
  }
  const auto space = WorkingSpace(head.color);
  if (!space) return NotSalvaged("CMYK and other non-camera colour spaces are not salvaged");
  DecodeResult main = enhance::DecodeJpeg(
      bytes.data(), bytes.size(),
      {.out_space = *space, .want_pixels = true, .max_pixels = kMaxSalvagePixels});
  const int width = main.width, height = main.height;
  // Every row clean is intact here, even with a warning outside the picture data (an odd header,
  // junk after the last row): no row could be given back better.
  if (main.decoded && main.clean_rows >= height && !request.preview_only) {
    SalvageResult intact;
    intact.outcome = Outcome::kIntact;
    intact.width = width;
    intact.height = height;
    intact.rows_kept = height;
    return intact;
  }

  // Rows that did not come out at all show as a decoder leaves them: grey.
  Plane8 picture = std::move(main.image);
  const int decoded_rows = picture.height;
  picture.width = width;
  picture.height = height;
  picture.channels = *space == JCS_GRAYSCALE ? 1 : 3;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * picture.channels, kGrey);

  const int imcu = ImcuHeight(main);
  const bool whole = main.coarse_rows >= height && !request.preview_only;
  int seam = std::max(main.clean_rows, main.coarse_rows);
  if (seam < height) seam = std::min(height, (seam + imcu - 1) / imcu * imcu);
  if (decoded_rows < seam) seam = decoded_rows / imcu * imcu;
  if (request.preview_only) seam = 0;
  const bool mixed_last_row = main.clean_rows == seam - 1;
  const int rows_above = seam;

  SalvageResult result;
  result.width = width;
  result.height = height;
  const StreamLayout layout = WalkStream(bytes);
  Fill fill = request.fill_given ? request.fill : Fill::kPreview;
  if (whole) {
    fill = Fill::kWhole;
    seam = height;
    result.reason =
        "every row decoded, below row " + std::to_string(main.clean_rows) +
        " at lower detail (a progressive picture cut in a late scan): the decoder's output is kept "
        "whole";
  }
  std::optional<EmbeddedPicture> embedded;
  if (fill == Fill::kPreview) {
    embedded = FindBestEmbedded(bytes, *space, kMaxSalvagePixels);
    if (!embedded) {
      if (seam == 0) return NotSalvaged("no clean row and no clean embedded picture");
      fill = Fill::kCrop;
      if (request.fill_given) result.reason = "no clean embedded picture: cut to the clean rows";
    }
  }
  if (seam == 0 && fill != Fill::kPreview) return NotSalvaged("no clean row");

  switch (fill) {
    case Fill::kPreview:
      seam = FillFromPreview(picture, seam, main.clean_rows < seam - 1, embedded->image,
                             OrientationOf(bytes, layout));
      if (seam == 0 && rows_above > 0) {
        result.reason =
            "the rows above the damage held only their coarsest detail: the embedded "
            "picture, which shows more, fills every row";
      }
      break;
    case Fill::kCrop:
      picture.height = seam;
      picture.pixels.resize(static_cast<std::size_t>(width) * seam * picture.channels);
      if (mixed_last_row && *space == JCS_YCbCr) MendLastRowChroma(picture);
      break;
    case Fill::kGrey:
    case Fill::kWhole:
      break;
  }

  const std::vector<enhance::AppSegment> segments = KeptSegments(bytes, layout);
  enhance::EncodeOptions options{
      .space = *space,
      .quality = main.has_luma_quant ? enhance::EstimateIjgQuality(main.luma_quant) : 75,
      .h_samp = main.h_samp,
      .v_samp = main.v_samp,
      .write_jfif = false,
      .app_segments = segments};
  result.jpeg = enhance::EncodeJpeg(picture, options);
  if (result.jpeg.empty()) return NotSalvaged("the salvaged picture could not be encoded");
  result.outcome = Outcome::kSalvaged;
  result.fill = fill;
  result.rows_kept = seam;
  result.out_height = picture.height;
  return result;
}

}  // namespace kz::salvage
