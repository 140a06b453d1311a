# Finds the user-mode emulator that runs a Linux cross build's programs: qemu-<cpu>-static for
# the cpu of the compiler's GNU type (powerpc64le-linux-gnu runs under qemu-ppc64le-static), named
# in full, never left to binfmt_misc, which a container often lacks. Sets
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
  find_program(CROSS_EMULATOR_${cpu} qemu-${cpu}-static)
  if(CROSS_EMULATOR_${cpu})
    # -L is where the emulated dynamic loader finds the target's C library.
    set(cross_emulator_command ${CROSS_EMULATOR_${cpu}} -L /usr/${gnu_type} PARENT_SCOPE)
    set(cross_emulator_missing "" PARENT_SCOPE)
  else()
    set(cross_emulator_command "" PARENT_SCOPE)
    set(cross_emulator_missing
        "running ${gnu_type} programs needs qemu-${cpu}-static (Debian package qemu-user-static)"
        PARENT_SCOPE)
  endif()
endfunction()
