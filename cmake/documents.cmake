# The documents of doc/ that the README links to, and the form in which `cmake --install` and the
# Debian package install them. Both put them in share/doc/pyramid beside the README, as Debian's
# packages keep their documents (a doc/ folder there is a repeated path segment to lintian), so
# the links between the README and them, written for the source tree, are rewritten for that
# folder. The source tree, the Linux archive and the Windows zip keep doc/ and the links as they
# are. Included by CMakeLists.txt and by cmake/package.cmake.

set(user_documents doc/behaviour.md doc/development.md)

# Writes `document` of `source_dir` (README.md or one of the user documents) to `destination`
# with the links it has to the others written for the one folder: in the README `doc/<name>`
# becomes `<name>`, as link and as link text, and in a document `../README.md` becomes
# `README.md`. Only link syntax is rewritten, so the prose about the source tree stays as it is.
# The file is written only when its text changes, so that a configure leaves its time alone.
function(write_installed_document source_dir document destination)
  file(READ ${source_dir}/${document} text)
  if(document STREQUAL "README.md")
    foreach(user_document IN LISTS user_documents)
      get_filename_component(name ${user_document} NAME)
      string(REPLACE "[${user_document}](" "[${name}](" text "${text}")
      string(REPLACE "](${user_document})" "](${name})" text "${text}")
      string(REPLACE "](${user_document}#" "](${name}#" text "${text}")
    endforeach()
  else()
    string(REPLACE "](../README.md)" "](README.md)" text "${text}")
    string(REPLACE "](../README.md#" "](README.md#" text "${text}")
  endif()
  file(WRITE ${destination}.new "${text}")
  file(COPY_FILE ${destination}.new ${destination} ONLY_IF_DIFFERENT)
  file(REMOVE ${destination}.new)
endfunction()
