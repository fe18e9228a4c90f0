// The system's definition of a damaged JPEG: the library cannot decode it completely without a
// single warning, or its header declares a picture that its data cannot carry
// (jpeg_work_bound.h), which no decode then spends time on.
#pragma once

#include <cstdint>

namespace kz {

// How much of the decode is done. The verdict rests only on the warnings of the marker reader
// and the entropy decoder, which read every byte at any output size; the inverse DCT, upsampling
// and colour conversion, which shrink with the output, warn about nothing. kEighth decodes to
// 1/8 of the size (a YCbCr picture to grey), and a picture of several scans, which is read whole
// before any output, to its coefficients only.
enum class DecodeScale { kFull, kEighth };

// True when decoding the size bytes at data raised any warning or error, false when the whole
// image decoded cleanly. Prints nothing; keeps nothing of the library beyond the call.
bool DecodeFails(const std::uint8_t* data, std::uint32_t size,
                 DecodeScale scale = DecodeScale::kEighth);

}  // namespace kz
