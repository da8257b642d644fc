// The catalogue's wire format: GET /v1/specifications?manufacturer=&model=&category=
// answered with {"matches": [...]}. Shared by the window's built-in scheme and the server.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "catalogue.h"

namespace velmora::catalogue {

inline constexpr std::string_view kSpecificationsPath = "/v1/specifications";

struct Response {
    int status;
    std::string body; // JSON
};

// Decodes an application/x-www-form-urlencoded query string ("+" is a space, %XX a byte).
// A name given twice keeps its first value.
std::multimap<std::string, std::string> decode_form(std::string_view query);

// The answer to one request's decoded parameters: 200 with the matches, or 400 with
// {"error": "..."} when a parameter is missing or not usable.
Response specifications(const Catalogue &catalogue, const std::multimap<std::string, std::string> &parameters);

} // namespace velmora::catalogue
