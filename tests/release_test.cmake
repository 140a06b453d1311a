# Checks the set of release files: every file is there and no other, SHA256SUMS matches them, the
# Windows zip holds what it should, and the source archive holds the files of its own listing,
# normalised. Each Linux target's package and static program have their own checks,
# linux_release_test.cmake.
#   cmake -DDIST_DIR=... -DSOURCE_ARCHIVE=... -DDEB=... -DLINUX_ARCHIVE=... -DWINDOWS_ZIP=...
#         -DCROSS_FILES=<the cross-built targets' files> -DWORK_DIR=... -P release_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(GLOB released RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
list(SORT released)
get_filename_component(source_archive_name ${SOURCE_ARCHIVE} NAME)
get_filename_component(deb_name ${DEB} NAME)
get_filename_component(linux_archive_name ${LINUX_ARCHIVE} NAME)
get_filename_component(windows_zip_name ${WINDOWS_ZIP} NAME)
set(expected ${source_archive_name} ${linux_archive_name} ${windows_zip_name} ${deb_name}
             ${CROSS_FILES})
list(SORT expected)
set(summed ${expected})
list(APPEND expected SHA256SUMS)
list(SORT expected)
if(NOT released STREQUAL expected)
  message(FATAL_ERROR "the release folder holds ${released}, not ${expected}")
endif()

# One line for each file but itself, in name order.
file(STRINGS ${DIST_DIR}/SHA256SUMS sum_lines)
string(REGEX REPLACE "[0-9a-f]+  " "" sum_names "${sum_lines}")
if(NOT sum_names STREQUAL summed)
  message(FATAL_ERROR "SHA256SUMS sums ${sum_names}, not ${summed}")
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

# Each Linux target's package and static archive are named by its Debian architecture, which the
# package's own Architecture field confirms: no two targets share a name (the processor of armel
# and armhf alike is armv7l), and each package has its static archive beside it.
require_program(DPKG_DEB dpkg-deb dpkg)
file(GLOB debs RELATIVE ${DIST_DIR} ${DIST_DIR}/*.deb)
foreach(deb IN LISTS debs)
  execute_process(COMMAND ${DPKG_DEB} --field ${DIST_DIR}/${deb} Architecture
                  OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT deb MATCHES "^pyramid_([^_]+)_${architecture}\\.deb$")
    message(FATAL_ERROR "${deb} is named for another architecture than its own, ${architecture}")
  endif()
  set(linux_archive pyramid-${CMAKE_MATCH_1}-linux-${architecture}.tar.gz)
  if(NOT EXISTS ${DIST_DIR}/${linux_archive})
    message(FATAL_ERROR "${deb} has no static archive ${linux_archive} beside it")
  endif()
endforeach()

check_windows_zip(${WINDOWS_ZIP} ${WORK_DIR}/windows)

# The source archive: every file of its listing, and nothing else, under pyramid-<version>/, owned
# by root, 0644 or 0755, all stamped with one time.
require_program(TAR tar tar)
file(REMOVE_RECURSE ${WORK_DIR}/source)
file(MAKE_DIRECTORY ${WORK_DIR}/source)
execute_process(COMMAND ${TAR} -xzf ${SOURCE_ARCHIVE} -C ${WORK_DIR}/source
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\\.tar\\.gz$" "" source_top ${source_archive_name})
file(STRINGS ${WORK_DIR}/source/${source_top}/cmake/source_files.txt listed REGEX "^[^#]")
file(GLOB_RECURSE unpacked RELATIVE ${WORK_DIR}/source/${source_top}
     ${WORK_DIR}/source/${source_top}/*)
list(SORT unpacked)
if(NOT unpacked STREQUAL listed)
  message(FATAL_ERROR "${source_archive_name} holds ${unpacked},\nits listing says ${listed}")
endif()
foreach(file CMakeLists.txt CMakePresets.json LICENSE README.md doc/pyramid.1 doc/behaviour.md
             doc/development.md
             cmake/debian/changelog .ci/run)
  list(FIND listed ${file} position)
  if(position EQUAL -1)
    message(FATAL_ERROR "${source_archive_name} lacks ${file}")
  endif()
endforeach()
foreach(entry "build/" ".git/" "__pycache__" ".pyc")
  require_not_in("${listed}" "${entry}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TAR} --numeric-owner --full-time -tvzf
                        ${SOURCE_ARCHIVE}
                OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" members "${members}")
list(GET members 0 first_member)
string(REGEX MATCH " [0-9-]+ [0-9:]+ " stamp "${first_member}")
foreach(member IN LISTS members)
  if(NOT member MATCHES "^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) 0/0 +[0-9]+${stamp}${source_top}/")
    message(FATAL_ERROR "${source_archive_name} holds an entry not normalised:\n${member}")
  endif()
endforeach()
