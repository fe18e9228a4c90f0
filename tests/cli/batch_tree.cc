/*
 * Writes a small tree of intact, damaged and unsupported files and spells out the listing expected
 * for it. The constructor fills the folders from generated pictures, and the listings are fixed
 * texts that must be changed together with it. Names are kept as UTF-8 strings: one route turns
 * them into filesystem paths for writing, the other joins them into the text that kzcheck prints.
 * A separate helper captures a folder's contents so that tests can compare it before and after a
 * run.
 */
#include "batch_tree.h"

namespace kz::test {

std::string Utf8(std::u8string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

// Goes through char8_t because a path built from plain char is read in the system's narrow
// encoding on Windows, which would garble the non-ASCII names.
std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

BatchTree::BatchTree(const std::filesystem::path& root) : root_(root) {
  std::filesystem::create_directories(Path({"sub", "deeper"}));
  const Bytes main = EncodeJpeg(160, 120, JpegHeader::Jfif, Content::Noisy, 90);
  const Bytes other = EncodeJpeg(150, 100, JpegHeader::Jfif, Content::Noisy, 90, 7);
  const Bytes thumbnail = EncodeJpeg(40, 30);
  const Bytes gifStart = Concat({GifHeader(), GifGraphicControl(), GifImage(4)});
  repairedGif = Concat({gifStart, kGifTrailer});
  WriteAll(Path({"a_good.jpg"}), main);
  // This file and the last one in sub carry a thumbnail that a repair can recover; e_bad.jpg is
  // damaged without one, so its repair has to fail.
  WriteAll(Path({"b_bad.jpg"}), DamagedFollowedBy(ExifJpegWithThumbnail(main, thumbnail), {}));
  WriteAll(Path({"notes.txt"}), {'h', 'i'});
  // The bytes are those of a good JPEG, so the unsupported verdict rests on the extension.
  WriteAll(Path({"raw.NEF"}), main);
  WriteAll(Path({"sub", "c_good.gif"}), repairedGif);
  // After a complete image come three bytes, and 0x99 starts no GIF block. A repair drops them and
  // adds the trailer, which gives repairedGif.
  WriteAll(Path({"sub", "d_bad.gif"}), Concat({gifStart, {0x99, 0x01, 0x02}}));
  WriteAll(Path({"sub", Utf8(u8"\u00dcn\u00ef.jpg")}), other);
  WriteAll(Path({"sub", Utf8(u8"\u5199\u771f.jpg")}),
           DamagedFollowedBy(ExifJpegWithThumbnail(other, thumbnail), {}));
  WriteAll(Path({"sub", "deeper", "e_bad.jpg"}), DamagedFollowedBy(other, {}));
  // Complete up to its last frame but without a trailer: intact to the service.
  WriteAll(Path({"sub", "deeper", "f_noend.gif"}), gifStart);
}

std::filesystem::path BatchTree::Path(const std::vector<std::string>& names) const {
  std::filesystem::path path = root_;
  for (const std::string& name : names) path /= FromUtf8(name);
  return path;
}

// Joins strings instead of calling string() on a path, so the names stay UTF-8 on each platform.
std::string BatchTree::Shown(const std::vector<std::string>& names) const {
  std::string shown = argument();
  for (const std::string& name : names) {
    shown += static_cast<char>(std::filesystem::path::preferred_separator);
    shown += name;
  }
  return shown;
}

std::string BatchTree::TopListing() const {
  return "intact\t" + Shown({"a_good.jpg"}) + "\ndamaged\t" + Shown({"b_bad.jpg"}) +
         "\nunsupported\t" + Shown({"notes.txt"}) + "\nunsupported\t" + Shown({"raw.NEF"}) + "\n";
}

// Folders are walked at the place of their own name: deeper comes after d_bad.gif because '_'
// sorts before 'e', and the non-ASCII names follow the ASCII ones. The root's files can come first
// as a block because sub sorts after them all.
std::string BatchTree::RecursiveListing() const {
  return TopListing() + "intact\t" + Shown({"sub", "c_good.gif"}) + "\ndamaged\t" +
         Shown({"sub", "d_bad.gif"}) + "\ndamaged\t" + Shown({"sub", "deeper", "e_bad.jpg"}) +
         "\nintact\t" + Shown({"sub", "deeper", "f_noend.gif"}) + "\nintact\t" +
         Shown({"sub", Utf8(u8"\u00dcn\u00ef.jpg")}) + "\ndamaged\t" +
         Shown({"sub", Utf8(u8"\u5199\u771f.jpg")}) + "\n";
}

std::map<std::string, Bytes> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto name = entry.path().u8string();
    // The key is the full path, so only snapshots of the same root can be compared.
    files[std::string(name.begin(), name.end())] =
        entry.is_regular_file() ? ReadAll(entry.path()) : Bytes{};
  }
  return files;
}

}  // namespace kz::test
