// The type text of a file repair: the extension of its path, as the usage events report it.
#pragma once

#include <string>

namespace kz {

// The extension of the file named by `path`, dot included and spelled as in `path`; empty when
// the file name has none, or when the extension has 20 characters or more (it did not fit the
// 20-character buffer the type text was made for, and a cut extension would name another type).
std::u16string ExtractExtension(const std::u16string& path);

}  // namespace kz
