// Runs one part of the enhancement library on files, for the measurement script:
//   enhance_probe enlarge IN.jpg OUT.jpg [lanczos]
//                                            the library's enlargement, as the service gets it (or
//                                            by its Lanczos-3 alone)
//   enhance_probe enlarged IN.jpg OUT.pnm [lanczos]
//                                            the same before encoding, in the decoded colour
//                                            space (YCbCr or grey: the first channel is luma)
//   enhance_probe resize IN.jpg OUT.pnm      the resampler alone (decoded colour space as RGB/grey)
//   enhance_probe damage IN.jpg              the damage rating and the clean rows
//   enhance_probe evidence IN.jpg...         per file a JSON line: the damage evidence before
//                                            thresholds, the rating and the first bad row
//   enhance_probe evidence-all-shifts IN.jpg...
//                                            the same with the shift search run on every file
//   enhance_probe time IN.jpg ROUNDS         milliseconds (median of ROUNDS, interleaved): the
//                                            rating, a decode to grey at 1/8 scale, and the
//                                            decoder-only rating's decode (1/8, no pixels)
//   enhance_probe similar INPUT.jpg CAND.jpg the similarity correlation and verdict
//   enhance_probe quality IN.jpg             the estimated IJG quality
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enhance/damage.h"
#include "enhance/enlarge.h"
#include "enhance/jpeg_reader.h"
#include "enhance/lanczos.h"
#include "enhance/quality.h"
#include "enhance/similarity.h"

namespace {

// A path that cannot be opened yields an empty vector, just like an empty file. No error is raised
// here, so callers depend on the results of the later steps.
std::vector<std::uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stream that failed to open also fails the write, so both errors reach the caller as one false.
bool WriteAll(const char* path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Writes the pixels as they are, in whatever colour space they hold, behind a header such as "P6",
// "320 240", "255". Any channel count other than 3 is labelled grey, so callers must first make
// sure that it is 3 or 1.
bool WritePnm(const char* path, const kz::enhance::Plane8& image) {
  const std::string head = std::string(image.channels == 3 ? "P6" : "P5") + "\n" +
                           std::to_string(image.width) + " " + std::to_string(image.height) +
                           "\n255\n";
  std::vector<std::uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), image.pixels.begin(), image.pixels.end());
  return WriteAll(path, file.data(), file.size());
}

int Usage() {
  std::fprintf(stderr,
               "usage: enhance_probe "
               "enlarge|enlarged|resize|damage|evidence|evidence-all-shifts|time|similar|quality "
               "FILE...\n");
  // Wrong usage exits with 2, which a script can tell from the 1 of a failed operation.
  return 2;
}

}  // namespace

// Starts with a comma, so it may only be called inside an open JSON object that already has a
// field. The name "shift" with the values 1 and 0.25 gives ,"shift":[1.000,0.250], and an empty
// vector gives an empty array.
void PrintScores(const char* name, const std::vector<float>& values) {
  std::printf(",\"%s\":[", name);
  for (std::size_t i = 0; i < values.size(); ++i) std::printf(i ? ",%.3f" : "%.3f", values[i]);
  std::printf("]");
}

// Prints one line for each path and returns 0 whatever was found; header_ok in the line, not the
// exit code, is what a reader has to look at.
int PrintEvidence(int count, char** paths, kz::enhance::ShiftSearch shift_search) {
  using namespace kz::enhance;
  for (int i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> input = ReadAll(paths[i]);
    const DamageEvidence ev = GatherEvidence(input.data(), input.size(), shift_search);
    const DamageFinding found = LocateDamage(ev);
    // Opens an object that stays open until the last printf of the loop body, so new fields belong
    // between the two. The rating comes from a separate RateDamage call that is not given
    // shift_search, whereas first_bad_row follows from the evidence gathered with it.
    std::printf(
        "{\"file\":\"%s\",\"header_ok\":%d,\"small\":%d,\"coarse\":%d,\"large\":%d,\"height\":%d,"
        "\"clean_rows\":%d,\"trailing_junk\":%d,\"data_runs_on\":%d,\"mcu_height\":%d,"
        "\"restart_interval\":%d,\"chroma_blends_rows\":%d,\"mcu_columns\":%d,"
        "\"impossible_row\":%d,\"syntax_row\":%d,\"syntax_fault\":%d,\"first_bad_row\":%d,"
        "\"rating\":%d",
        paths[i], ev.header_ok ? 1 : 0, ev.small ? 1 : 0, ev.coarse ? 1 : 0, ev.large ? 1 : 0,
        ev.height, ev.clean_rows, ev.trailing_junk ? 1 : 0, ev.data_runs_on ? 1 : 0, ev.mcu_height,
        ev.restart_interval, ev.chroma_blends_rows ? 1 : 0, ev.scores.mcu_columns,
        ev.impossible_row, ev.syntax_row, static_cast<int>(ev.syntax_fault), found.first_bad_row,
        RateDamage(input.data(), input.size()));
    PrintScores("offset", ev.scores.offset);
    PrintScores("whole_row", ev.scores.whole_row);
    PrintScores("shift", ev.shift.ratio);
    PrintScores("shift_votes", ev.shift.votes);
    std::printf(",\"shift_narrow\":%d", ev.shift.narrow ? 1 : 0);
    // The grouped values carry no names and are told apart by position alone, so reordering them
    // changes the output's meaning for whoever parses it.
    std::printf(",\"thumbnail\":[%d,%.3f,%d,%.3f]", ev.thumbnail.compared ? 1 : 0,
                ev.thumbnail.evidence, ev.thumbnail.mcu_row, ev.thumbnail.step);
    std::printf(",\"garbage\":[%.3f,%d]", ev.thumbnail.garbage, ev.thumbnail.garbage_mcu_row);
    std::printf(",\"misread\":[%.3f,%d]", ev.misread.evidence, ev.misread.row);
    std::printf(",\"banner_top\":%d", ev.banner_top);
    std::printf(",\"outliers\":[");
    // One triple of position, ratio and row per outlier; the first uses the format without a
    // leading comma, which keeps the array valid JSON.
    for (std::size_t k = 0; k < ev.outliers.size(); ++k) {
      const CoefficientOutlier& o = ev.outliers[k];
      std::printf(k ? ",[%d,%.3f,%d]" : "[%d,%.3f,%d]", o.position, o.ratio, o.row);
    }
    std::printf("]");
    std::printf("}\n");
  }
  return 0;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: for 1, 2, 3, 4 it is v[2] = 3. An empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each round runs all three measurements in turn, so a slow spell of the machine tends to touch
// them alike. With zero or negative rounds the loop is skipped and three zeros are printed.
int PrintTimes(const std::vector<std::uint8_t>& input, int rounds) {
  using namespace kz::enhance;
  using Clock = std::chrono::steady_clock;
  std::vector<double> rating, grey, decoder_only;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  for (int i = 0; i < rounds; ++i) {
    // Each time point ends one measurement and starts the next. The decode results live until the
    // end of the round, so freeing them falls outside all three intervals.
    auto t0 = Clock::now();
    const int r = RateDamage(input.data(), input.size());
    auto t1 = Clock::now();
    const DecodeResult g = DecodeJpeg(input.data(), input.size(),
                                      DecodeOptions{.out_space = JCS_GRAYSCALE, .scale_denom = 8});
    auto t2 = Clock::now();
    const DecodeResult d = DecodeJpeg(input.data(), input.size(),
                                      DecodeOptions{.scale_denom = 8,
                                                    .stop_at_damage = true,
                                                    .want_pixels = false,
                                                    .keep_stored_space = true});
    auto t3 = Clock::now();
    // Checked after the last time point to keep the checks untimed. One failure in any round gives
    // up the whole run without printing medians.
    if (r < 0 || !g.decoded || !d.decoded) return 1;
    rating.push_back(ms(t0, t1));
    grey.push_back(ms(t1, t2));
    decoder_only.push_back(ms(t2, t3));
  }
  std::printf("%.2f %.2f %.2f\n", Median(rating), Median(grey), Median(decoder_only));
  return 0;
}

int main(int argc, char** argv) {
  using namespace kz::enhance;
  // From here on argv[1] and argv[2] are known to exist; commands that need more check argc
  // themselves.
  if (argc < 3) return Usage();
  // The two evidence commands take any number of files, so they are handled before the code below
  // reads argv[2] as the single input.
  if (std::strcmp(argv[1], "evidence") == 0) {
    return PrintEvidence(argc - 2, argv + 2, ShiftSearch::kWhereHinted);
  }
  if (std::strcmp(argv[1], "evidence-all-shifts") == 0) {
    return PrintEvidence(argc - 2, argv + 2, ShiftSearch::kAlways);
  }
  const std::string command = argv[1];
  const std::vector<std::uint8_t> input = ReadAll(argv[2]);
  // argc is tested first, so argv[4] is read only when it exists. Any other word there leaves this
  // false, and with argc at 5 the enlarging commands then fall through to the usage text.
  const bool lanczos = argc == 5 && std::strcmp(argv[4], "lanczos") == 0;
  const EnlargeMethod method = lanczos ? EnlargeMethod::kLanczos3 : EnlargeMethod::kLearned;
  if (command == "enlarge" && (argc == 4 || lanczos)) {
    // Room for 16 times the input plus 1 MiB: an input of 100,000 bytes gets 2,648,576.
    // EnlargeJpeg is told this size, and only the n bytes it reports are written out.
    std::vector<std::uint8_t> out(input.size() * 16 + (1 << 20));
    const std::size_t n = EnlargeJpeg(input.data(), input.size(), out.data(), out.size(), method);
    if (n == 0 || !WriteAll(argv[3], out.data(), n)) return 1;
    std::printf("%zu\n", n);
    return 0;
  }
  if (command == "enlarged" && (argc == 4 || lanczos)) {
    const Enlargement e = EnlargePixels(input.data(), input.size(), method);
    // WritePnm can label just three-channel and one-channel pictures, so other counts are refused
    // here, as they are for resize.
    if (!e.ok || (e.image.channels != 3 && e.image.channels != 1)) return 1;
    return WritePnm(argv[3], e.image) ? 0 : 1;
  }
  if (command == "resize" && argc == 4) {
    const DecodeResult d = DecodeJpeg(input.data(), input.size(),
                                      DecodeOptions{.out_space = JCS_RGB, .max_pixels = 1 << 24});
    if (!d.decoded || (d.image.channels != 3 && d.image.channels != 1)) return 1;
    // Doubles both sides, so 160x120 becomes 320x240 with four times the pixels.
    return WritePnm(argv[3], ResizeLanczos3(d.image, d.width * 2, d.height * 2)) ? 0 : 1;
  }
  if (command == "damage" && argc == 3) {
    const DecodeResult d = DecodeJpeg(input.data(), input.size(),
                                      DecodeOptions{.scale_denom = 8,
                                                    .stop_at_damage = true,
                                                    .want_pixels = false,
                                                    .keep_stored_space = true});
    // Prints rating, clean rows and height, in that order. The rating comes from its own pass over
    // the input, the other two from the decode above, which stops at damage and keeps no pixels.
    std::printf("%d %d %d\n", RateDamage(input.data(), input.size()), d.clean_rows, d.height);
    return 0;
  }
  // atoi turns text that is not a number into 0, which PrintTimes takes as no rounds.
  if (command == "time" && argc == 4) return PrintTimes(input, std::atoi(argv[3]));
  if (command == "similar" && argc == 4) {
    const std::vector<std::uint8_t> candidate = ReadAll(argv[3]);
    const SimilarityScore s =
        ScoreSimilarity(input.data(), input.size(), candidate.data(), candidate.size());
    // The exit code is 0 whatever the verdict, so a script must read the printed line:
    // correlation, similar, comparable.
    std::printf("%.4f %d %d\n", s.correlation, s.similar ? 1 : 0, s.comparable ? 1 : 0);
    return 0;
  }
  if (command == "quality" && argc == 3) {
    // The estimate needs just the luma quantisation table, which a header-only decode supplies
    // without decoding the picture.
    const DecodeResult d =
        DecodeJpeg(input.data(), input.size(), DecodeOptions{.header_only = true});
    if (!d.has_luma_quant) return 1;
    std::printf("%d\n", EstimateIjgQuality(d.luma_quant));
    return 0;
  }
  // Reached by an unknown command and also by a known one with the wrong number of arguments,
  // since each test above checks both.
  return Usage();
}
