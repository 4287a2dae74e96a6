// Text-level checks of an uploaded XML part that its parser lets through.
//
// pugixml reads bytes that are not UTF-8 and keeps an entity reference it
// does not know ("&nbsp;") as plain text; Word refuses to open a document
// holding either, so every document filled from such a template would be
// broken. Since a DOCTYPE is refused, no entity can be declared: the only
// references a sound part holds are the five predefined ones and character
// references.
#pragma once

#include <string>
#include <string_view>

namespace docsvc {

enum class XmlTextFault { none, not_utf8, undeclared_entity };

struct XmlTextProblem {
  XmlTextFault fault = XmlTextFault::none;
  std::string reference;  // the offending "&name;" (or "&" alone)
};

XmlTextProblem check_xml_text(std::string_view xml);

}  // namespace docsvc
