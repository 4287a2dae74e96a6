// The details of an own template as the page sends them, checked.
//
// Adding sends them as multipart text parts (`ten`, `mo_ta`, `buoc` as the
// text "1" to "6", `loai` as a JSON array text); editing sends one JSON
// object with the same members (`buoc` a JSON string "1" to "6"). Both end
// up as one CustomMeta, or as the first fault found, in a Vietnamese
// sentence that tells the user what to change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http_types.h"
#include "../result.h"
#include "store/template_store.h"

namespace docsvc {

// The eight applicability tags, in the order the page lists them.
const std::vector<std::string_view>& template_tag_codes();

// From the text parts of an add request.
Result<CustomMeta> custom_meta_from_form(const Request& request);
// From the JSON body of an edit request.
Result<CustomMeta> custom_meta_from_json(const nlohmann::json& body);

}  // namespace docsvc
