// How deep the elements of a parsed XML part nest.
//
// The code that reads a part walks its tree, and a walk that recurses
// overflows the stack on a small file nested tens of thousands of levels
// deep. Word writes nowhere near kMaxXmlDepth levels (a table inside a
// table cell adds three, a text box about ten), so a deeper part is refused
// at upload and never filled.
#pragma once

#include <cstddef>

#include <pugixml.hpp>

namespace docsvc {

inline constexpr std::size_t kMaxXmlDepth = 256;

// True when elements below `root` nest more than `limit` levels; walks
// without recursion.
bool xml_nests_deeper_than(const pugi::xml_node& root, std::size_t limit = kMaxXmlDepth);

}  // namespace docsvc
