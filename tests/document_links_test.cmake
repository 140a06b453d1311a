# Every link of the README and the documents of doc/ to a file or a heading resolves in the source
# tree. The install test and the package tests check the same links where those put the files.
#   cmake -DSOURCE_DIR=... -P document_links_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/documents.cmake)

check_document_links(${SOURCE_DIR} README.md ${user_documents})
