// Unicode NFC for placeholder names.
//
// Word keeps text as it was typed: the Vietnamese "tổ hợp" input mode writes
// base letters followed by combining marks, so "<tên_công_ty>" may arrive in
// decomposed form. Names are compared after NFC, the form of the help table.
#pragma once

#include <string>
#include <string_view>

namespace docsvc {

// The text in NFC; text that is not valid UTF-8 comes back unchanged.
std::string nfc(std::string_view utf8);

// True when the text may change under NFC (it holds a non-ASCII byte).
bool may_need_nfc(std::string_view utf8);

}  // namespace docsvc
