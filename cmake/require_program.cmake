# Finds a tool into `variable`, or fails naming the Debian package that has it: the build's
# scripts (cmake/package.cmake) and the tests written as CMake scripts share it. A missing tool
# fails, never shrinks what the script does.
function(require_program variable name package)
  find_program(${variable} ${name})
  if(NOT ${variable})
    get_filename_component(script ${CMAKE_SCRIPT_MODE_FILE} NAME)
    message(FATAL_ERROR "${script} needs ${name} (Debian package ${package})")
  endif()
endfunction()
