// Rewriting a .docx package with some of its parts changed.
//
// Filling changes one or two parts of a package; the rest is copied as its
// compressed bytes, local header and all, and only the changed parts go
// through deflate, once, with a reused per-thread zlib stream.
// Packages this reader does not take (ZIP64, encryption, a method other than
// stored or deflate for a part to fill) are answered `std::nullopt`, and the
// caller goes the general way through libzip.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace docsvc {

// Called with each entry's name; answers whether its text may change.
using PartFilter = std::function<bool(std::string_view name)>;
// Called with a part's text; answers the new text, or nothing when it stays.
using PartEdit = std::function<Result<std::optional<std::string>>(std::string_view name, std::string_view text)>;

// The package with the edited parts, the input itself when no part changed,
// or std::nullopt when the package is of a kind left to libzip.
std::optional<Result<std::string>> rewrite_zip(std::string_view zip, const PartFilter& wanted, const PartEdit& edit);

}  // namespace docsvc
