# Build-time configuration shared by the host and the pages.
set(VELMORA_APP_ID "com.velmorabusiness.desktop" CACHE STRING "Application identifier (names the data directory)")
# The version is the project's (top-level CMakeLists.txt); everything built or packaged
# takes it from there. The day it was released goes into the package's release notes.
set(VELMORA_VERSION "${PROJECT_VERSION}")
set(VELMORA_RELEASE_DATE "2026-12-12")

# The pages and package.json carry the version as text of their own (the pages show it
# when no host answers); the build stops while either disagrees with the project's.
function(velmora_check_version file pattern)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${file}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/${file}" _line REGEX "${pattern}" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*${pattern}.*" "\\1" _found "${_line}")
  if(NOT _found STREQUAL VELMORA_VERSION)
    message(FATAL_ERROR "${file} gives the version '${_found}'; the project's is ${VELMORA_VERSION}")
  endif()
endfunction()
velmora_check_version(src/frontend/index.html "<meta name=\"velmora-version\" content=\"([^\"]*)\"")
velmora_check_version(package.json "\"version\": *\"([^\"]*)\"")

# The catalogue origin and the maker's site live in one place: the pages' build-settings module.
set(_velmora_settings "${PROJECT_SOURCE_DIR}/src/frontend/domain/build-settings.js")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_velmora_settings}")
function(velmora_read_setting name out)
  file(STRINGS "${_velmora_settings}" _line REGEX "${name} *= *\"[^\"]+\"")
  string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" _value "${_line}")
  if(NOT _value MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "${name} in build-settings.js must be an https origin, got '${_value}'")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()
velmora_read_setting(CATALOGUE_BASE_URL VELMORA_CATALOGUE_BASE_URL)
velmora_read_setting(MAKER_SITE_URL VELMORA_SITE_URL)
# Empty: the window answers catalogue look-ups itself and may reach no remote origin.
file(STRINGS "${_velmora_settings}" _line REGEX "DESKTOP_CATALOGUE_BASE_URL *= *\"[^\"]*\"")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" VELMORA_DESKTOP_CATALOGUE_ORIGIN "${_line}")
if(NOT _line OR NOT VELMORA_DESKTOP_CATALOGUE_ORIGIN MATCHES "^(https://[^/]+)?$")
  message(FATAL_ERROR "DESKTOP_CATALOGUE_BASE_URL in build-settings.js must be \"\" or an https origin, got '${VELMORA_DESKTOP_CATALOGUE_ORIGIN}'")
endif()
