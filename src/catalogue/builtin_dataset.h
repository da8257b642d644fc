// The catalogue dataset (data/catalogue/catalogue.json) carried inside the executable.
#pragma once

#include <string_view>

namespace velmora::catalogue {

std::string_view builtin_dataset();

} // namespace velmora::catalogue
