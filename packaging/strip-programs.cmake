# Run by cpack on the staged tree just before it is packed: strips every program the
# way Debian's own packages are stripped (no symbols, no compiler notes), whichever
# install() rule put it there.
# Every package's staged tree (one per component) lies below the temporary directory.
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER _programs INCLUDE REGEX "/bin/[^/]+$")
foreach(_program IN LISTS _programs)
  execute_process(COMMAND "${CPACK_VELMORA_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${_program}"
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${_program}")
  endif()
endforeach()
