# Checks the set of release files: every file is there and no other, SHA256SUMS matches them, and
# the Windows zip holds what it should. Each Linux target's package and static program have
# their own checks, linux_release_test.cmake.
#   cmake -DDIST_DIR=... -DDEB=... -DLINUX_ARCHIVE=... -DWINDOWS_ZIP=...
#         -DCROSS_FILES=<the cross-built targets' files> -P release_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(GLOB released RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
list(SORT released)
get_filename_component(deb_name ${DEB} NAME)
get_filename_component(linux_archive_name ${LINUX_ARCHIVE} NAME)
get_filename_component(windows_zip_name ${WINDOWS_ZIP} NAME)
set(expected SHA256SUMS ${linux_archive_name} ${windows_zip_name} ${deb_name} ${CROSS_FILES})
list(SORT expected)
if(NOT released STREQUAL expected)
  message(FATAL_ERROR "the release folder holds ${released}, not ${expected}")
endif()

file(STRINGS ${DIST_DIR}/SHA256SUMS sum_lines)
list(LENGTH sum_lines sum_count)
list(LENGTH expected file_count)
math(EXPR summed_count "${file_count} - 1")
if(NOT sum_count EQUAL summed_count)
  message(FATAL_ERROR "SHA256SUMS has ${sum_count} lines, not ${summed_count}")
endif()
foreach(line IN LISTS sum_lines)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    message(FATAL_ERROR "a malformed line in SHA256SUMS: ${line}")
  endif()
  file(SHA256 ${DIST_DIR}/${CMAKE_MATCH_2} actual)
  if(NOT actual STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "the sum of ${CMAKE_MATCH_2} is ${actual}, not ${CMAKE_MATCH_1}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${WINDOWS_ZIP} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
foreach(entry pyramid.exe README.txt LICENSE.txt)
  require_in("${contents}" "${entry}")
endforeach()
