/*
 * Gives the end-to-end tests their common tools: lay out and start the service, talk to it by
 * copy-data message or through the peer tool, read what it publishes, and build damaged pictures
 * with known repairs. A test makes a program folder, starts the service from it, and waits for its
 * window before sending, because a send looks the window up once and gives nullopt if it is
 * absent. Pictures are built byte by byte in memory, so their expected repair or size comes from
 * the same code that damages them.
 */
#include "host_test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/host_constants.h"
#include "jpeg_encode.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/window.h"

namespace kz::host::testing {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  return fs::path(KZ_PROGRAM_DIR);
}

std::string PeerProgram() {
  return std::string("kzpeer") + KZ_EXE_SUFFIX;
}

// The library is installed under one fixed name whatever file was passed in. copy_file throws when
// its target exists, so call this once per sandbox.
fs::path MakeProgramFolder(const Sandbox& sandbox, const fs::path& enhanceLibrary) {
  const fs::path folder = sandbox.root() / "program";
  fs::create_directories(folder);
  const std::string service = std::string("KZImgRepair") + KZ_EXE_SUFFIX;
  fs::copy_file(ProgramFolder() / service, folder / service);
  fs::copy_file(enhanceLibrary, folder / "KZImageEnhance.dll");
  return folder;
}

// Returns without waiting for the service to be ready. The caller must hold on to the Child, since
// its destructor kills the process.
Child StartService(const fs::path& programFolder) {
  return Child({(programFolder / (std::string("KZImgRepair") + KZ_EXE_SUFFIX)).string()});
}

// The deadline is tested before the first look, so a zero timeout gives false even if the window
// exists.
bool WaitForServiceWindow(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (platform::FindWindowByTitle(kWindowTitle).ok()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

PeerRun RunPeer(const Sandbox& sandbox, const std::vector<std::string>& args,
                milliseconds timeout) {
  // Numbers the capture files, so a later run does not overwrite the output of an earlier one in
  // the same sandbox.
  static int counter = 0;
  const fs::path out = sandbox.root() / ("peer_out_" + std::to_string(++counter));
  // Where a process is listed under its file name, the peer hosts from its copy QXUI.exe.
  const bool hosts = !args.empty() && args[0] == "host";
  std::vector<std::string> argv = {
      (ProgramFolder() / (hosts ? KZ_HOSTING_PEER : PeerProgram())).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child peer(argv, out);
  PeerRun run;
  // A peer that never started and one still running at the timeout both give -1. In the second
  // case the output is what had been written so far, and the peer is killed when `peer` goes out
  // of scope.
  run.exitCode = peer.WaitFor(timeout).value_or(-1);
  std::ifstream in(out);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

std::optional<std::vector<std::byte>> PublishedBytes(const std::u16string& valueName) {
  auto key = platform::RegistryKey::Open(std::u16string(kResultKey));
  if (!key.ok()) return std::nullopt;
  auto value = key->Query(valueName);
  // Type 1 is REG_SZ; a value of another type is reported like a missing one.
  if (!value.ok() || value->type != 1) return std::nullopt;
  // Wine's registry adds a terminating zero to REG_SZ data written without one; Windows and the
  // POSIX store keep the bytes as given.
  auto data = value->data;
  // The backslash separator marks a Windows build, Wine included. At most one UTF-16 zero is taken
  // off, so a test on such a build cannot tell whether the value was stored with a single
  // terminator.
  if (platform::PathSeparator() == u'\\' && data.size() >= 2 &&
      data[data.size() - 1] == std::byte{0} && data[data.size() - 2] == std::byte{0})
    data.resize(data.size() - 2);
  return data;
}

// Joins byte pairs low byte first, so 41 00 becomes u'A'. An odd last byte is dropped; a test that
// cares about the exact length should compare PublishedBytes.
std::optional<std::u16string> PublishedText(const std::u16string& valueName) {
  const auto bytes = PublishedBytes(valueName);
  if (!bytes) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
    text.push_back(static_cast<char16_t>(std::to_integer<unsigned>((*bytes)[i]) |
                                         (std::to_integer<unsigned>((*bytes)[i + 1]) << 8)));
  return text;
}

// Nullopt means no window or a failed send, which keeps it distinct from a procedure result of 0.
std::optional<std::intptr_t> SendToService(std::uintptr_t tag,
                                           const std::vector<std::byte>& bytes) {
  auto window = platform::FindWindowByTitle(kWindowTitle);
  if (!window.ok()) return std::nullopt;
  auto result = platform::SendCopyData(*window, tag, bytes);
  if (!result.ok()) return std::nullopt;
  return *result;
}

// UTF-16, low byte first and without a terminator: u"a.gif" gives 10 bytes starting 61 00 2E 00.
std::vector<std::byte> PathPayload(const std::u16string& path) {
  std::vector<std::byte> bytes;
  for (const char16_t unit : path) {
    bytes.push_back(static_cast<std::byte>(unit & 0xFF));
    bytes.push_back(static_cast<std::byte>(unit >> 8));
  }
  return bytes;
}

std::u16string ToU16(const fs::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());  // test paths are ASCII
}

namespace {

void Append(std::vector<std::byte>& out, std::initializer_list<int> bytes) {
  for (const int b : bytes) out.push_back(static_cast<std::byte>(b));
}

// Red rises from left to right, green from top to bottom, and blue alternates between 0 and 200 in
// 16-pixel squares. Only the parity of `seed` matters: it swaps the squares, so the top left one
// has blue 0 for seed 0 and 200 for seed 1, which makes the thumbnail differ from the main
// picture.
std::vector<std::byte> EncodeJpeg(int width, int height, int seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>((x * 255) / width);
      p[1] = static_cast<std::uint8_t>((y * 255) / height);
      p[2] = static_cast<std::uint8_t>(((x / 16 + y / 16 + seed) % 2) * 200);
    }
  }
  test::JpegEncodeOptions options;
  options.quality = 90;
  const auto jpeg = test::EncodeJpegPixels(pixels.data(), width, height, 3, options);
  std::vector<std::byte> bytes(jpeg.size());
  std::memcpy(bytes.data(), jpeg.data(), jpeg.size());
  return bytes;
}

}  // namespace

DamagedGif MakeDamagedGif() {
  DamagedGif gif;
  std::vector<std::byte>& out = gif.damaged;
  Append(out, {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  // Frame 1: a 2 x 2 image, its LZW data in one sub-block, then the block terminator.
  Append(out, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0x02, 0x03, 0x84, 0x1D, 0x05, 0x00});
  // Taken before the second frame is added: 19 bytes of header, screen descriptor and two-colour
  // table, plus 16 of frame 1, plus the trailer, make 36. The damaged file has 35 + 17 = 52.
  gif.repaired = out;
  gif.repaired.push_back(std::byte{0x3B});
  // Frame 2 with its introducer overwritten: a byte that starts no block.
  Append(out, {0x99, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0x02, 0x03, 0x84, 0x1D, 0x05, 0x00, 0x3B});
  return gif;
}

DamagedJpeg MakeDamagedJpeg() {
  DamagedJpeg jpeg;
  jpeg.thumbnailWidth = 160;
  jpeg.thumbnailHeight = 120;
  jpeg.thumbnail = EncodeJpeg(jpeg.thumbnailWidth, jpeg.thumbnailHeight, 1);
  const std::vector<std::byte> main = EncodeJpeg(1024, 768, 0);

  // APP1 "Exif": a little-endian TIFF header, an empty IFD0 linking to IFD1, whose two entries
  // give the thumbnail's offset and length, then the thumbnail itself.
  std::vector<std::byte> tiff;
  Append(tiff, {'I', 'I', 42, 0, 8, 0, 0, 0});
  Append(tiff, {0, 0, 14, 0, 0, 0});  // IFD0: no entries, IFD1 at 14
  // IFD1 starts at 14 and holds a 2-byte count, two 12-byte entries and a 4-byte next link, so the
  // thumbnail begins at 44, counted from the TIFF header. Adding an entry moves it, and the count
  // written below must change too.
  const std::uint32_t thumbOffset = 14 + 2 + 2 * 12 + 4;
  const auto len = static_cast<std::uint32_t>(jpeg.thumbnail.size());
  Append(tiff, {2, 0});
  Append(tiff, {0x01, 0x02, 4, 0, 1, 0, 0, 0, static_cast<int>(thumbOffset & 0xFF),
                static_cast<int>(thumbOffset >> 8), 0, 0});
  Append(tiff, {0x02, 0x02, 4, 0, 1, 0, 0, 0, static_cast<int>(len & 0xFF),
                static_cast<int>((len >> 8) & 0xFF), static_cast<int>((len >> 16) & 0xFF), 0});
  Append(tiff, {0, 0, 0, 0});
  tiff.insert(tiff.end(), jpeg.thumbnail.begin(), jpeg.thumbnail.end());
  // A JPEG segment length counts its own 2 bytes and the 6 of the Exif identifier, but not the FF
  // E1 marker. It is written in 16 bits, so the thumbnail has to stay small enough for the sum to
  // fit in 65535.
  const std::size_t segment = 2 + 6 + tiff.size();

  std::vector<std::byte>& out = jpeg.damaged;
  out.assign(main.begin(), main.begin() + 2);  // SOI
  Append(out, {0xFF, 0xE1, static_cast<int>(segment >> 8), static_cast<int>(segment & 0xFF)});
  Append(out, {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  // The main picture without its own SOI and JFIF segment, cut at 60 %.
  const std::size_t app0Length =
      (std::to_integer<std::size_t>(main[4]) << 8) | std::to_integer<std::size_t>(main[5]);
  // SOI, the APP0 marker and the APP0 length, which includes its own two bytes: a length of 16
  // gives 20. This relies on the encoder writing APP0 directly after SOI.
  const std::size_t rest = 2 + 2 + app0Length;
  out.insert(out.end(), main.begin() + static_cast<std::ptrdiff_t>(rest),
             main.begin() + static_cast<std::ptrdiff_t>(main.size() * 6 / 10));
  return jpeg;
}

// A picture that decodes only with warnings is refused, so a repair that leaves damaged data does
// not pass because its size is right.
std::optional<std::pair<int, int>> CleanJpegSize(const std::vector<std::byte>& bytes) {
  const auto decoded = test::DecodeJpeg(bytes.data(), bytes.size());
  if (!decoded || decoded->warnings != 0) return std::nullopt;
  return std::pair<int, int>{decoded->width, decoded->height};
}

void WriteBytes(const fs::path& path, const std::vector<std::byte>& bytes) {
  // Binary mode matters on Windows, where text mode would turn each 0A byte into 0D 0A.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::byte> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> bytes(chars.size());
  if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

bool WaitForFile(const fs::path& path, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  // One last look after the deadline, so a file that appeared during the final sleep still counts.
  // Existence does not mean that the writer has finished.
  return fs::exists(path);
}

bool ForeignControllingProcessRuns() {
  return platform::IsProcessRunning(kControllingProcessName);
}

}  // namespace kz::host::testing
