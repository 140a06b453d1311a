# Installs the build into a temporary prefix, with its manual page, and its README, documents and
# license in share/doc/pyramid, the links between them resolving there, and runs the installed
# program with no terminal: it must write the exact rows and end at once with 255.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... [-DEMULATOR=a cross build's emulator]
#         [-DEMULATOR_MISSING=why a cross build has none] -P install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(documents README.md behaviour.md development.md)
list(TRANSFORM documents PREPEND share/doc/pyramid/ OUTPUT_VARIABLE installed_documents)
foreach(file bin/pyramid share/man/man1/pyramid.1 share/doc/pyramid/LICENSE ${installed_documents})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The documents are in the one folder, as in a Debian package, with no doc/ of their own.
if(EXISTS ${prefix}/share/doc/pyramid/doc)
  message(FATAL_ERROR "installed share/doc/pyramid/doc: the documents go in share/doc/pyramid")
endif()
check_document_links(${prefix}/share/doc/pyramid ${documents})

if(EMULATOR_MISSING)
  message("install_test skipped running the installed program: ${EMULATOR_MISSING}")
  return()
endif()
new_session_command(new_session)
if(NOT new_session)
  message("install_test skipped running the installed program: it needs setsid or perl")
  return()
endif()
expect_rows_without_terminal(${WORK_DIR} ${EMULATOR} ${prefix}/bin/pyramid an argument)
