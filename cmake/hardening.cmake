# The hardening of the Linux programs, as Debian builds its packages: a position-independent
# program, fortified C library calls, stack protection, a read-only relocation table bound at
# start; and the control-flow protection of the processor: Intel's CET on x86, pointer
# authentication and branch target identification on 64-bit ARM (neither compiler takes the
# other's flag, and a plain build on any processor must not fail on one). On by default
# (PYRAMID_HARDENING), so that every build, and every package made from it, has it; where the
# compiler or the platform has none of it (Windows, macOS) it adds nothing.
include(CheckPIESupported)

set(hardening_compile_flags -fstack-protector-strong -fstack-clash-protection -U_FORTIFY_SOURCE
                            -D_FORTIFY_SOURCE=3)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  list(APPEND hardening_compile_flags -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND hardening_compile_flags -mbranch-protection=standard)
endif()
set(hardening_link_flags -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)

if(PYRAMID_HARDENING AND NOT WIN32 AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(hardening_supported ON)
  check_pie_supported()
else()
  set(hardening_supported OFF)
endif()

# Hardens `target`; `position_independent` OFF leaves -fPIE and -pie to the caller (the static
# program, whose -static-pie the property's -pie would undo).
function(harden target position_independent)
  if(NOT hardening_supported)
    return()
  endif()
  if(position_independent)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_options(${target} PRIVATE ${hardening_compile_flags})
  target_link_options(${target} PRIVATE ${hardening_link_flags})
endfunction()
