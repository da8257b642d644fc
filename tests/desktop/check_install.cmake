cmake_minimum_required(VERSION 3.25)
# Installs the build into a scratch prefix and checks the desktop integration:
# the programs, the desktop entry pointing at the window, the icon in each hicolor size,
# the AppStream metainfo and the manual pages.
set(prefix "${SCRATCH_DIR}/prefix")
file(REMOVE_RECURSE "${SCRATCH_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected
  "bin/velmora-business"
  "bin/velmora-command"
  "share/metainfo/${APP_ID}.metainfo.xml"
  "share/man/man1/velmora-business.1.gz"
  "share/man/man1/velmora-command.1.gz"
  "share/applications/${APP_ID}.desktop"
  "share/icons/hicolor/32x32/apps/${APP_ID}.png"
  "share/icons/hicolor/128x128/apps/${APP_ID}.png"
  "share/icons/hicolor/256x256/apps/${APP_ID}.png"
  "share/icons/hicolor/scalable/apps/${APP_ID}.svg")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(STRINGS "${prefix}/share/applications/${APP_ID}.desktop" entry)
foreach(line IN ITEMS "[Desktop Entry]" "Type=Application" "Name=Velmora Business"
                      "Exec=${prefix}/bin/velmora-business" "Icon=${APP_ID}" "StartupWMClass=${APP_ID}")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "desktop entry lacks '${line}':\n${entry}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
