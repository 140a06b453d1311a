# Finds the user-mode emulator that runs a Linux cross build's programs, for the cpu of the
# compiler's GNU type (powerpc64le-linux-gnu runs under qemu-ppc64le): qemu-<cpu>-static (Debian
# 12 and 13's qemu-user-static), else qemu-<cpu> (unstable's qemu-user has only these names),
# named in full, never left to binfmt_misc, which a container often lacks. Sets
# cross_emulator_command (empty when none is installed) and cross_emulator_missing, which says what
# to install.
function(find_cross_emulator gnu_type)
  string(REGEX REPLACE "-.*" "" cpu ${gnu_type})
  # The two processors whose GNU name is not qemu's.
  set(qemu_names_of_gnu_cpus "i[3-6]86 i386" "powerpc64le ppc64le")
  foreach(row IN LISTS qemu_names_of_gnu_cpus)
    string(REPLACE " " ";" row ${row})
    list(GET row 0 gnu_cpu)
    list(GET row 1 qemu_cpu)
    if(cpu MATCHES "^${gnu_cpu}$")
      set(cpu ${qemu_cpu})
    endif()
  endforeach()
  find_program(CROSS_EMULATOR_${cpu} NAMES qemu-${cpu}-static qemu-${cpu})
  if(CROSS_EMULATOR_${cpu})
    # -L is where the emulated dynamic loader finds the target's C library. Where the target's
    # own packages are installed too (libc6:ppc64el, which a packager's dh_shlibdeps needs), the
    # loader would find their libraries through this machine's ld.so.cache, of another version
    # than its own (the programs then abort): LD_LIBRARY_PATH puts the cross root's first.
    set(cross_emulator_command ${CROSS_EMULATOR_${cpu}} -L /usr/${gnu_type} -E
                               LD_LIBRARY_PATH=/usr/${gnu_type}/lib PARENT_SCOPE)
    set(cross_emulator_missing "" PARENT_SCOPE)
  else()
    set(cross_emulator_command "" PARENT_SCOPE)
    string(CONCAT missing "running ${gnu_type} programs needs qemu-${cpu}-static or "
                  "qemu-${cpu} (Debian package qemu-user-static or qemu-user)")
    set(cross_emulator_missing "${missing}" PARENT_SCOPE)
  endif()
endfunction()
