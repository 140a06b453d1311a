# Checks the release files: each holds what it should, SHA256SUMS matches them, and the static
# Linux program is self-contained, hardened, and writes the rows and ends with 255 when it has no
# terminal.
#   cmake -DDIST_DIR=... -DDEB=... -DLINUX_ARCHIVE=... -DWINDOWS_ZIP=... -DWORK_DIR=...
#         -P release_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(GLOB released RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
list(SORT released)
get_filename_component(deb_name ${DEB} NAME)
get_filename_component(linux_archive_name ${LINUX_ARCHIVE} NAME)
get_filename_component(windows_zip_name ${WINDOWS_ZIP} NAME)
set(expected SHA256SUMS ${linux_archive_name} ${windows_zip_name} ${deb_name})
list(SORT expected)
if(NOT released STREQUAL expected)
  message(FATAL_ERROR "the release folder holds ${released}, not ${expected}")
endif()

file(STRINGS ${DIST_DIR}/SHA256SUMS sum_lines)
list(LENGTH sum_lines sum_count)
if(NOT sum_count EQUAL 3)
  message(FATAL_ERROR "SHA256SUMS has ${sum_count} lines, not 3")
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

execute_process(COMMAND dpkg-deb --contents ${DEB} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
foreach(entry ./usr/bin/pyramid ./usr/share/man/man1/pyramid.1.gz
              ./usr/share/doc/pyramid/changelog.gz ./usr/share/doc/pyramid/copyright)
  require_in("${contents}" "${entry}")
endforeach()
require_not_in("${contents}" "/DEBIAN")

string(REGEX REPLACE "\\.tar\\.gz$" "" archive_top ${linux_archive_name})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${LINUX_ARCHIVE} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
foreach(entry pyramid pyramid.1 README.md LICENSE)
  require_in("${contents}" "${archive_top}/${entry}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${WINDOWS_ZIP} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
foreach(entry pyramid.exe README.txt LICENSE.txt)
  require_in("${contents}" "${entry}")
endforeach()

# The static program as the archive holds it.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${LINUX_ARCHIVE} WORKING_DIRECTORY ${WORK_DIR}
                COMMAND_ERROR_IS_FATAL ANY)
set(static_program ${WORK_DIR}/${archive_top}/pyramid)

# No interpreter and no shared library: it runs on a Linux with nothing installed. Position
# independent (type DYN), with a read-only relocation table bound at start.
require_program(READELF readelf binutils)
execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic ${static_program}
                OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
require_not_in("${headers}" "INTERP")
require_not_in("${headers}" "(NEEDED)")
require_in("${headers}" "DYN (")
require_in("${headers}" "GNU_RELRO")
require_in("${headers}" "BIND_NOW")

expect_rows_without_terminal(${WORK_DIR} ${static_program})
