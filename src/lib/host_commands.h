// Application information and the maker's web pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace velmora {

inline constexpr std::string_view unknown_page_text = "Unknown Velmora page";
inline constexpr std::string_view browser_failed_text = "The system browser could not be opened";

// JSON ApplicationInfo record; fixed when the application is built.
std::string application_info();

// The full address of a page key ("product", "privacy", "terms", "support").
std::optional<std::string> external_page_address(std::string_view page);

// Hands the page's address to the system browser and waits for the opener.
Result<std::string> open_external_page(std::string_view page);

// The program that opens addresses ("xdg-open"); tests point it at a stand-in.
void set_external_page_opener(std::string program);

} // namespace velmora
