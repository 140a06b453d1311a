# Checks one Linux target's release files: the Debian package holds the program and its
# documents, is for the target's architecture and depends on the target's own C library alone;
# the static program's archive holds it with its documents (in each, the documents' links
# resolve), and the program needs no file of the system, is hardened as far as its target
# allows, and (like the package's program) writes the rows and ends with 255 when it has no
# terminal, run through the target's emulator in a cross build.
#   cmake -DDEB=... -DARCHITECTURE=... -DLINUX_ARCHIVE=... [-DEMULATOR=...]
#         -DWORK_DIR=... -P linux_release_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

check_deb(${DEB} ${WORK_DIR}/package)
require_c_library_alone(${DEB})
execute_process(COMMAND dpkg-deb --field ${DEB} Architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT architecture STREQUAL ARCHITECTURE)
  message(FATAL_ERROR "${DEB} is for the architecture '${architecture}', not ${ARCHITECTURE}")
endif()
expect_rows_without_terminal(${WORK_DIR} ${EMULATOR} ${WORK_DIR}/package/usr/bin/pyramid)

get_filename_component(archive_name ${LINUX_ARCHIVE} NAME)
string(REGEX REPLACE "\\.tar\\.gz$" "" archive_top ${archive_name})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${LINUX_ARCHIVE} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
foreach(entry pyramid pyramid.1 README.md doc/behaviour.md doc/development.md LICENSE)
  require_in("${contents}" "${archive_top}/${entry}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${LINUX_ARCHIVE} WORKING_DIRECTORY ${WORK_DIR}
                COMMAND_ERROR_IS_FATAL ANY)
set(static_program ${WORK_DIR}/${archive_top}/pyramid)
# The archive keeps the source tree's doc/, and the links as the source tree has them.
check_document_links(${WORK_DIR}/${archive_top} README.md doc/behaviour.md doc/development.md)

# No interpreter and no shared library: it runs on a Linux with nothing installed, its
# relocation table read-only. Position independent (type DYN), with that table bound at start,
# where the C library has the start-up code for a static PIE (rcrt1.o): of Debian 12's release
# architectures only amd64, arm64 and i386 have it.
set(architectures_with_static_pie amd64 arm64 i386)
require_program(READELF readelf binutils)
execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic ${static_program}
                OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
require_not_in("${headers}" "INTERP")
require_not_in("${headers}" "(NEEDED)")
require_in("${headers}" "GNU_RELRO")
list(FIND architectures_with_static_pie ${ARCHITECTURE} with_static_pie)
if(NOT with_static_pie EQUAL -1)
  require_in("${headers}" "DYN (")
  require_in("${headers}" "BIND_NOW")
else()
  require_in("${headers}" "EXEC (")
endif()

# Not the emulator's -L: the static program must find nothing of the target's system.
set(emulator_program "")
if(EMULATOR)
  list(GET EMULATOR 0 emulator_program)
endif()
expect_rows_without_terminal(${WORK_DIR} ${emulator_program} ${static_program})
