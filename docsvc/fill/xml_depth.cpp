// Element depth of a pugixml tree, by a loop over parent and sibling links.
#include "fill/xml_depth.h"

namespace docsvc {

bool xml_nests_deeper_than(const pugi::xml_node& root, std::size_t limit) {
  std::size_t depth = 0;
  pugi::xml_node node = root.first_child();
  if (node) ++depth;
  while (node) {
    if (depth > limit) return true;
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node && node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return false;
}

}  // namespace docsvc
