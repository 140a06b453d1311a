# Makes the packages byte for byte the same on every build of one commit: fixed times (from
# SOURCE_DATE_EPOCH), owners, permissions and file order, stripped programs, compressed without
# names or times. The build runs it; it takes:
#   -DKIND=source-archive                                 -> pyramid-<version>.tar.gz
#   -DKIND=deb             -DPROGRAM=the Linux program    -> pyramid_<version>_<arch>.deb
#   -DKIND=linux-archive   -DPROGRAM=the static program   -> pyramid-<version>-linux-<arch>.tar.gz
#   -DKIND=windows-zip     -DPROGRAM=pyramid.exe          -> pyramid-<version>-win32.zip
#   -DKIND=sums                                           -> SHA256SUMS of the files there
# and -DSOURCE_DIR, -DOUTPUT_DIR, -DWORK_DIR, -DVERSION, -DSTRIP; for the Linux files the target's
# Debian architecture, -DARCHITECTURE (cmake/target.cmake), which also names the static archive,
# so that armel's and armhf's differ; and a Linux cross build's -DCROSS_ROOT, where its cross
# toolchain keeps the target's libraries (/usr/<triplet>).

# The time stamped on every file: SOURCE_DATE_EPOCH when set, else the date of the newest entry
# of cmake/debian/changelog. The changelog is in every source tree, a clone or the source
# archive, so both give the same files; it is where Debian's own tools take the time of a
# package from; and it changes only with a new release, whose entry it must have anyway.
function(source_date_epoch output_variable)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${output_variable} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  set(changelog ${SOURCE_DIR}/cmake/debian/changelog)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  # The trailer line ends with the date, as RFC 5322 writes it: Tue, 22 Dec 2026 00:00:00 +0000.
  set(date_pattern "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  string(APPEND date_pattern "([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ")
  string(APPEND date_pattern "([-+])([0-9][0-9])([0-9][0-9])$")
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ${date_pattern}")
    message(FATAL_ERROR "no date in the newest entry of ${changelog}: '${trailer}'")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  math(EXPR time_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}1 * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month_index)
  if(month_index EQUAL -1)
    message(FATAL_ERROR "no month ${month_name} in the newest entry of ${changelog}")
  endif()
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted in years that
  # start on 1 March, so that the leap day is the last day of its year.
  math(EXPR march_month "(${month_index} + 10) % 12")
  if(month_index LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${march_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${time_of_day} - ${offset}")
  set(${output_variable} ${epoch} PARENT_SCOPE)
endfunction()

# The documents that the README links to, and their form in share/doc/pyramid.
include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/require_program.cmake)

# Strips what a released program does not need, as Debian's packaging tools do. Strip stamps a
# Windows program with the time it runs, unless SOURCE_DATE_EPOCH is set.
function(copy_stripped program destination epoch)
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${STRIP} --strip-unneeded
      --remove-section=.comment --remove-section=.note -o ${destination} ${program})
  file(CHMOD ${destination} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

function(copy_file source destination)
  configure_file(${source} ${destination} COPYONLY)
  file(CHMOD ${destination} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# A text file with Windows line ends, for the programs of Windows (Notepad before Windows 10
# shows a file with bare line feeds as one line), and @VERSION@ in it replaced.
function(copy_with_crlf source destination)
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  file(CHMOD ${destination} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(gzip_file source destination)
  require_program(GZIP gzip gzip)
  execute_process(COMMAND ${GZIP} -9 -n -c ${source} OUTPUT_FILE ${destination}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
  file(CHMOD ${destination} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# Directories as 0755 whatever the umask, every file stamped with the epoch.
function(normalise_tree root epoch)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  list(APPEND entries ${root})
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${entry})
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  run(${CMAKE_COMMAND} -E env TZ=UTC touch -h -d @${epoch} ${entries})
endfunction()

# The files of the source archive: those that git tracks in a clone; in a tree extracted from the
# archive, where there is no git, the list that the archive carries. Either way the list itself
# is one of them.
set(source_list cmake/source_files.txt)
function(source_files output_variable)
  if(EXISTS ${SOURCE_DIR}/${source_list})
    file(STRINGS ${SOURCE_DIR}/${source_list} files REGEX "^[^#]")
  else()
    set(top "")
    set(git_error "there is no git (Debian package git)")
    find_program(GIT git)
    if(GIT)
      execute_process(COMMAND ${GIT} rev-parse --show-toplevel WORKING_DIRECTORY ${SOURCE_DIR}
                      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_VARIABLE git_error ERROR_STRIP_TRAILING_WHITESPACE)
    endif()
    file(REAL_PATH ${SOURCE_DIR} source_dir)
    if(NOT top STREQUAL source_dir)
      message(FATAL_ERROR "The source archive is made from a git clone, with git, or from a "
                          "tree extracted from a source archive (which holds ${source_list}); "
                          "${SOURCE_DIR} is neither: ${git_error}")
    endif()
    execute_process(COMMAND ${GIT} ls-files WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" listing "${listing}")
    string(REPLACE "\n" ";" files "${listing}")
  endif()
  list(APPEND files ${source_list})
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${output_variable} ${files} PARENT_SCOPE)
endfunction()

function(make_source_archive epoch)
  source_files(files)
  set(name pyramid-${VERSION})
  set(root ${WORK_DIR}/${name})
  set(listing "# The files of the source archive ${name}.tar.gz, written by the release build.\n")
  string(APPEND listing "# A release built from the extracted archive, which has no git to list ")
  string(APPEND listing "them,\n# makes the same archive again from this list.\n")
  foreach(file IN LISTS files)
    string(APPEND listing "${file}\n")
    if(NOT file STREQUAL source_list)
      get_filename_component(directory ${root}/${file} DIRECTORY)
      file(MAKE_DIRECTORY ${directory})
      file(COPY_FILE ${SOURCE_DIR}/${file} ${root}/${file})
    endif()
  endforeach()
  file(WRITE ${root}/${source_list} "${listing}")
  make_tar_gz(${name} ${epoch})
endfunction()

# Packs ${WORK_DIR}/<name> into ${OUTPUT_DIR}/<name>.tar.gz: names in order, owned by root,
# stamped with the epoch, and 0755 or 0644 as the file is executable or not, whatever the umask
# of the tree it came from.
function(make_tar_gz name epoch)
  require_program(TAR tar tar)
  require_program(GZIP gzip gzip)
  normalise_tree(${WORK_DIR}/${name} ${epoch})
  execute_process(COMMAND ${TAR} --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
                          --mode=u=rwX,go=rX --mtime=@${epoch} -C ${WORK_DIR} -cf - ${name}
                  COMMAND ${GZIP} -9 -n OUTPUT_FILE ${OUTPUT_DIR}/${name}.tar.gz
                  RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "tar or gzip failed: ${results}")
  endif()
endfunction()

# The Depends of the program, worked out by dpkg-shlibdeps from the libraries it links and the
# symbols it takes from them. In a cross build it looks at the cross toolchain's copies of the
# target's libraries, which belong to packages that only a build machine has
# (libgcc-s1-armhf-cross) or that it names as the build machine installs them (libc6:arm64): on
# the target they are its own packages of the same versions (libgcc-s1, libc6).
function(package_dependencies program architecture output_variable)
  require_program(DPKG_SHLIBDEPS dpkg-shlibdeps dpkg-dev)
  set(environment "")
  set(library_options "")
  if(CROSS_ROOT)
    set(environment DEB_HOST_ARCH=${architecture})
    set(library_options -l${CROSS_ROOT}/lib)
    # Where the 64-bit MIPS C library keeps its dynamic loader, ld.so.1.
    if(IS_DIRECTORY ${CROSS_ROOT}/lib64)
      list(APPEND library_options -l${CROSS_ROOT}/lib64)
    endif()
  endif()
  # dpkg-shlibdeps looks for debian/control in the directory it runs in.
  file(WRITE ${WORK_DIR}/debian/control "Source: pyramid\n\nPackage: pyramid\nArchitecture: any\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${DPKG_SHLIBDEPS} -O
                          ${library_options} -e ${program}
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE substitution ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${substitution}")
  if(CROSS_ROOT)
    string(REGEX REPLACE "-${architecture}-cross|:${architecture}" "" depends "${depends}")
  endif()
  if(depends MATCHES "-cross|:")
    message(FATAL_ERROR "Depends that a ${architecture} system can't satisfy: ${depends}")
  endif()
  set(${output_variable} "${depends}" PARENT_SCOPE)
endfunction()

function(make_deb epoch)
  require_program(DPKG_DEB dpkg-deb dpkg)
  if(NOT ARCHITECTURE)
    message(FATAL_ERROR "a Debian package needs its architecture, -DARCHITECTURE")
  endif()
  set(architecture ${ARCHITECTURE})
  set(root ${WORK_DIR}/root)
  set(doc ${root}/usr/share/doc/pyramid)
  file(MAKE_DIRECTORY ${root}/DEBIAN ${root}/usr/bin ${root}/usr/share/man/man1 ${doc})
  copy_stripped(${PROGRAM} ${root}/usr/bin/pyramid ${epoch})
  gzip_file(${SOURCE_DIR}/doc/pyramid.1 ${root}/usr/share/man/man1/pyramid.1.gz)
  # What `cmake --install` puts in share/doc/pyramid, as Debian wants it: the README and the
  # documents in that one folder, their links rewritten for it, compressed; and the license in
  # the copyright file instead of a file of its own.
  file(MAKE_DIRECTORY ${WORK_DIR}/documents)
  foreach(document README.md ${user_documents})
    get_filename_component(name ${document} NAME)
    write_installed_document(${SOURCE_DIR} ${document} ${WORK_DIR}/documents/${name})
    gzip_file(${WORK_DIR}/documents/${name} ${doc}/${name}.gz)
  endforeach()
  gzip_file(${SOURCE_DIR}/cmake/debian/changelog ${doc}/changelog.gz)
  copy_file(${SOURCE_DIR}/cmake/debian/copyright ${doc}/copyright)

  package_dependencies(${root}/usr/bin/pyramid ${architecture} DEPENDS)

  # As dpkg-gencontrol counts it: each file's size in KiB, rounded up.
  set(installed_size 0)
  set(md5sums "")
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  foreach(file IN LISTS files)
    file(SIZE ${root}/${file} size)
    math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
    file(MD5 ${root}/${file} md5)
    string(APPEND md5sums "${md5}  ${file}\n")
  endforeach()
  set(INSTALLED_SIZE ${installed_size})
  set(ARCHITECTURE ${architecture})
  configure_file(${SOURCE_DIR}/cmake/debian/control.in ${root}/DEBIAN/control @ONLY)
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE
       GROUP_READ WORLD_READ)
  normalise_tree(${root} ${epoch})

  # dpkg-deb puts the files in name order and clamps their times to SOURCE_DATE_EPOCH.
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${DPKG_DEB} --root-owner-group -Zxz
      --build ${root} ${OUTPUT_DIR}/pyramid_${VERSION}_${architecture}.deb)
endfunction()

function(make_linux_archive epoch)
  set(name pyramid-${VERSION}-linux-${ARCHITECTURE})
  set(root ${WORK_DIR}/${name})
  file(MAKE_DIRECTORY ${root})
  copy_stripped(${PROGRAM} ${root}/pyramid ${epoch})
  copy_file(${SOURCE_DIR}/doc/pyramid.1 ${root}/pyramid.1)
  copy_file(${SOURCE_DIR}/README.md ${root}/README.md)
  foreach(document IN LISTS user_documents)
    copy_file(${SOURCE_DIR}/${document} ${root}/${document})
  endforeach()
  copy_file(${SOURCE_DIR}/LICENSE ${root}/LICENSE)
  make_tar_gz(${name} ${epoch})
endfunction()

function(make_windows_zip epoch)
  require_program(ZIP zip zip)
  set(root ${WORK_DIR}/zip)
  file(MAKE_DIRECTORY ${root})
  copy_stripped(${PROGRAM} ${root}/pyramid.exe ${epoch})
  copy_with_crlf(${SOURCE_DIR}/doc/README-windows.txt ${root}/README.txt)
  copy_with_crlf(${SOURCE_DIR}/LICENSE ${root}/LICENSE.txt)
  foreach(document IN LISTS user_documents)
    copy_with_crlf(${SOURCE_DIR}/${document} ${root}/${document})
  endforeach()
  normalise_tree(${root} ${epoch})
  set(zip_file ${OUTPUT_DIR}/pyramid-${VERSION}-win32.zip)
  file(REMOVE ${zip_file})
  # -X leaves out the owner and the extra time fields; the remaining DOS time is local time.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q -9 ${zip_file}
                          LICENSE.txt README.txt ${user_documents} pyramid.exe
                  WORKING_DIRECTORY ${root} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(make_sums)
  set(sums "")
  file(GLOB files ${OUTPUT_DIR}/*.deb ${OUTPUT_DIR}/*.tar.gz ${OUTPUT_DIR}/*.zip)
  list(SORT files)
  foreach(file IN LISTS files)
    file(SHA256 ${file} sum)
    get_filename_component(name ${file} NAME)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE ${OUTPUT_DIR}/SHA256SUMS "${sums}")
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
if(KIND STREQUAL "sums")
  make_sums()
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
source_date_epoch(epoch)
if(KIND STREQUAL "source-archive")
  make_source_archive(${epoch})
elseif(KIND STREQUAL "deb")
  make_deb(${epoch})
elseif(KIND STREQUAL "linux-archive")
  make_linux_archive(${epoch})
elseif(KIND STREQUAL "windows-zip")
  make_windows_zip(${epoch})
else()
  message(FATAL_ERROR "unknown KIND: ${KIND}")
endif()
