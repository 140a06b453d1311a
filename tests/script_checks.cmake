# The checks that the tests written as CMake scripts share: the tools they need, the expected
# rows, listings that must or must not hold an entry, what the packages hold, and a run of the
# program with no terminal.
include(${CMAKE_CURRENT_LIST_DIR}/expected_rows.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/require_program.cmake)

function(require_in listing entry)
  string(FIND "${listing}" "${entry}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "'${entry}' is not in:\n${listing}")
  endif()
endfunction()

function(require_not_in listing entry)
  string(FIND "${listing}" "${entry}" position)
  if(NOT position EQUAL -1)
    message(FATAL_ERROR "'${entry}' should not be in:\n${listing}")
  endif()
endfunction()

# The text of a document, uncompressed when its name ends in .gz.
function(read_document path output_variable)
  if(path MATCHES "\\.gz$")
    require_program(GZIP gzip gzip)
    execute_process(COMMAND ${GZIP} -dc ${path} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(READ ${path} text)
  endif()
  set(${output_variable} "${text}" PARENT_SCOPE)
endfunction()

# The anchors of a Markdown text's headings, as GitHub makes them: lower case, without
# punctuation, spaces as hyphens ("A distribution's package" is #a-distributions-package).
function(heading_anchors text output_variable)
  # Without the characters that would split a CMake list or nest in one; the anchor drops them.
  string(REGEX REPLACE "[][;]" "" text "${text}")
  string(REGEX MATCHALL "\n#+ [^\n]*" headings "\n${text}")
  set(anchors "")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^\n#+ +" "" anchor "${heading}")
    string(TOLOWER "${anchor}" anchor)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
    string(REPLACE " " "-" anchor "${anchor}")
    list(APPEND anchors "${anchor}")
  endforeach()
  set(${output_variable} ${anchors} PARENT_SCOPE)
endfunction()

# Every link of the Markdown `documents` (paths under `root`, a .gz one read uncompressed) to a
# file or a heading resolves there: to a file under `root`, as it is or compressed as a Debian
# package has it (<name>.gz), and to a heading of that file. Links to the web are not followed.
function(check_document_links root)
  set(faults "")
  foreach(document IN LISTS ARGN)
    read_document(${root}/${document} text)
    get_filename_component(directory ${root}/${document} DIRECTORY)
    # The targets of [text](target), with the bracket dropped: a CMake list does not split
    # inside brackets.
    string(REPLACE "](" " link-target(" text "${text}")
    string(REGEX MATCHALL " link-target\\([^]) \n;[]+\\)" links "${text}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^ link-target\\((.*)\\)$" "\\1" target "${link}")
      if(target MATCHES "^[a-z]+:")
        continue()
      endif()
      set(anchor "")
      string(FIND "${target}" "#" hash)
      if(hash EQUAL -1)
        set(path "${target}")
      else()
        string(SUBSTRING "${target}" 0 ${hash} path)
        math(EXPR anchor_start "${hash} + 1")
        string(SUBSTRING "${target}" ${anchor_start} -1 anchor)
      endif()
      if(path STREQUAL "")
        set(file ${root}/${document})
      else()
        get_filename_component(file ${path} ABSOLUTE BASE_DIR ${directory})
        if(NOT EXISTS ${file} AND EXISTS ${file}.gz)
          set(file ${file}.gz)
        endif()
      endif()
      file(RELATIVE_PATH from_root ${root} ${file})
      if(from_root MATCHES "^\\.\\./" OR NOT EXISTS ${file} OR IS_DIRECTORY ${file})
        list(APPEND faults "${document}: ${target}: no file ${from_root}")
        continue()
      endif()
      if(NOT anchor STREQUAL "")
        read_document(${file} target_text)
        heading_anchors("${target_text}" anchors)
        list(FIND anchors "${anchor}" anchor_index)
        if(anchor_index EQUAL -1)
          list(APPEND faults "${document}: ${target}: no heading #${anchor} in ${from_root}")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " faults)
    message(FATAL_ERROR "links that do not resolve under ${root}:\n  ${faults}")
  endif()
endfunction()

# The Debian package installs the program, its compressed manual page, its compressed README and
# documents in /usr/share/doc/pyramid itself (no doc/ there, as Debian's packages have none), the
# links between them resolving there, its copyright and changelog, all owned by root, and depends
# on its target's own packages, the C library among them (require_target_depends, below).
# `work_dir` is where it is unpacked.
function(check_deb package work_dir)
  require_program(DPKG_DEB dpkg-deb dpkg)
  execute_process(COMMAND ${DPKG_DEB} --contents ${package} OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  set(doc ./usr/share/doc/pyramid)
  set(documents README.md.gz behaviour.md.gz development.md.gz)
  list(TRANSFORM documents PREPEND ${doc}/ OUTPUT_VARIABLE document_entries)
  foreach(entry ./usr/bin/pyramid ./usr/share/man/man1/pyramid.1.gz ${document_entries}
                ${doc}/copyright ${doc}/changelog.gz)
    require_in("${contents}" "${entry}\n")
  endforeach()
  require_not_in("${contents}" "${doc}/doc/")
  require_in("${contents}" "-rwxr-xr-x root/root")
  require_not_in("${contents}" "/DEBIAN")
  # The license is in the copyright file, as Debian wants it, not in a file of its own.
  require_not_in("${contents}" "LICENSE")
  require_target_depends(${package})
  file(REMOVE_RECURSE ${work_dir})
  execute_process(COMMAND ${DPKG_DEB} --extract ${package} ${work_dir} COMMAND_ERROR_IS_FATAL ANY)
  check_document_links(${work_dir}/usr/share/doc/pyramid ${documents})
endfunction()

# The Windows zip holds pyramid.exe, the license, and a README written for Windows users (how to
# run the program from cmd and PowerShell and see its exit code), both texts with Windows line
# ends. `work_dir` is where it is unpacked.
function(check_windows_zip package work_dir)
  file(REMOVE_RECURSE ${work_dir})
  file(MAKE_DIRECTORY ${work_dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${work_dir}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE unpacked RELATIVE ${work_dir} ${work_dir}/*)
  list(SORT unpacked)
  set(expected LICENSE.txt README.txt doc/behaviour.md doc/development.md pyramid.exe)
  if(NOT unpacked STREQUAL expected)
    message(FATAL_ERROR "${package} holds ${unpacked}, not ${expected}")
  endif()
  # file(READ) drops carriage returns: the line ends are checked on the bytes, in hex.
  foreach(text README.txt LICENSE.txt doc/behaviour.md doc/development.md)
    file(READ ${work_dir}/${text} bytes HEX)
    string(REGEX REPLACE "(..)" " \\1" bytes "${bytes} ")
    string(REPLACE " 0d 0a" "" without_crlf "${bytes}")
    string(FIND "${without_crlf}" " 0a " bare_line_feed)
    string(FIND "${without_crlf}" " 0d " bare_carriage_return)
    if(bytes STREQUAL without_crlf OR NOT bare_line_feed EQUAL -1
       OR NOT bare_carriage_return EQUAL -1)
      message(FATAL_ERROR "${text} in ${package} does not end every line with CR LF")
    endif()
  endforeach()
  # It points to the source archive of its own version, which has the full documentation.
  get_filename_component(zip_name ${package} NAME)
  string(REGEX REPLACE "-win32\\.zip$" ".tar.gz" source_archive_name ${zip_name})
  file(READ ${work_dir}/README.txt readme)
  foreach(entry "pyramid.exe\n    echo %errorlevel%\n" "\\pyramid.exe\n    $LASTEXITCODE\n"
                "${source_archive_name}")
    require_in("${readme}" "${entry}")
  endforeach()
  # Not the build guide of the source tree.
  require_not_in("${readme}" "cmake")
endfunction()

# The command that runs a program in a new session, so that it has no controlling terminal even
# under a user's one, and waits for it: setsid -w (util-linux; without -w, setsid run as a process
# group leader forks and returns at once, before the program has run) or, where there is none
# (macOS, the BSDs), perl. Empty when there is neither.
function(new_session_command output_variable)
  find_program(SETSID setsid)
  find_program(PERL perl)
  if(SETSID)
    set(${output_variable} ${SETSID} -w PARENT_SCOPE)
  elseif(PERL)
    # A child, which leads no process group, can always start a new session.
    set(${output_variable} ${PERL} -MPOSIX=setsid -e
                           "fork ? (wait, exit($? >> 8)) : (setsid, exec @ARGV)" PARENT_SCOPE)
  else()
    set(${output_variable} "" PARENT_SCOPE)
  endif()
endfunction()

# Runs `program` with the further arguments in a new session, with an empty environment and no
# input: it must write exactly the rows and end at once with 255. `work_dir` holds its output.
function(expect_rows_without_terminal work_dir program)
  new_session_command(new_session)
  if(NOT new_session)
    message(FATAL_ERROR "running ${program} without a terminal needs setsid (util-linux) or perl")
  endif()
  execute_process(COMMAND ${new_session} env -i ${program} ${ARGN} INPUT_FILE /dev/null
                  OUTPUT_FILE ${work_dir}/output TIMEOUT 30 RESULT_VARIABLE result)
  if(NOT result EQUAL 255)
    message(FATAL_ERROR "${program} ended with ${result}, not 255")
  endif()
  file(READ ${work_dir}/output output)
  expected_rows(rows)
  if(NOT output STREQUAL rows)
    message(FATAL_ERROR "${program} wrote other rows:\n${output}")
  endif()
endfunction()

# The Depends of a Debian package names packages of the target system itself, the C library
# among them, and none of a cross toolchain (libc6-arm64-cross, libgcc-s1-armhf-cross) nor one
# qualified by an architecture (libc6:arm64), which no system of that architecture can install.
function(require_target_depends deb)
  execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ", " ";" entries "${depends}")
  set(fault "")
  if(NOT "${entries}" MATCHES "(^|;)libc6 ")
    set(fault "no C library")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^[a-z0-9][a-z0-9.+-]*( \\(>= [0-9][^)]*\\))?$"
       OR entry MATCHES "-cross( |$)")
      set(fault "'${entry}'")
    endif()
  endforeach()
  if(fault)
    message(FATAL_ERROR "${deb} depends on what its target can't install, ${fault}: ${depends}")
  endif()
endfunction()

# A release's program needs the C library alone (on 32-bit ARM also libgcc_s, for its unwinding
# ABI): a C++ runtime among its dependencies would double its start-up. (A sanitizer build's
# package depends on the sanitizers' libraries, so only the release's packages are held to it.)
function(require_c_library_alone deb)
  execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ", " ";" entries "${depends}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(libc6|libgcc-s1)( |$)")
      message(FATAL_ERROR "${deb} depends on '${entry}', beyond the C library: ${depends}")
    endif()
  endforeach()
endfunction()
