# Build-time configuration shared by the host and the pages.
set(VELMORA_APP_ID "com.velmorabusiness.desktop" CACHE STRING "Application identifier (names the data directory)")
set(VELMORA_VERSION "${PROJECT_VERSION}")
set(VELMORA_SITE_URL "https://www.velmora-business.com" CACHE STRING "The maker's web site")

# The catalogue origin lives in one place: the pages' build-settings module.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/frontend/domain/build-settings.js" _velmora_catalogue_line
     REGEX "CATALOGUE_BASE_URL *= *\"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" VELMORA_CATALOGUE_BASE_URL "${_velmora_catalogue_line}")
if(NOT VELMORA_CATALOGUE_BASE_URL MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "CATALOGUE_BASE_URL must be an https origin, got '${VELMORA_CATALOGUE_BASE_URL}'")
endif()
