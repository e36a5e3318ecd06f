#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/xml.h"

// Lookups of single values in a parsed element or a short answer, without building a tree.

namespace upnp {

// Text after the last '}' of an expanded name; the whole name when there is none.
std::string local_name(std::string_view tag);

// Text of the first direct child whose local name is name, or "".
std::string child_text(const Element& element, std::string_view name);

// Text of the first element in document order (root included) with local name wanted, or "".
std::string xml_response_value(const std::string& response, std::string_view wanted);

// The same lookup for several names in one parse; results in the order of wanted. No text is
// longer than the response itself (entities cannot make one so), nor than max_text when given.
std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted);
std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted,
                                             std::size_t max_text);

} // namespace upnp
