# Runs one GoogleTest binary and passes it only when it ended with exit code
# 0 after printing GoogleTest's final summary, with no failure line and no
# unhandled exception reported by Wine. Under Wine a binary that crashes can
# end with code 0, and one that ends part way (the program calls
# ExitProcess(0) on one path) ends with 0 before its summary: the exit code
# alone passes both.
#   cmake [-DEMULATOR=wine-run] -DPROGRAM=binary [-DARGS=a;b] -P gtest_check.cmake
# With KARTOVA_DISPLAY_FILE in the environment, the binary runs on the X
# display named in that file (one a test fixture started).
if(DEFINED ENV{KARTOVA_DISPLAY_FILE})
  if(NOT EXISTS "$ENV{KARTOVA_DISPLAY_FILE}")
    message(FATAL_ERROR "no X display: $ENV{KARTOVA_DISPLAY_FILE} is missing (its fixture did not start)")
  endif()
  file(READ "$ENV{KARTOVA_DISPLAY_FILE}" display)
  string(STRIP "${display}" display)
  set(ENV{DISPLAY} "${display}")
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE code
                OUTPUT_VARIABLE output ERROR_VARIABLE output
                ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
get_filename_component(name ${PROGRAM} NAME)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "${name} ended with exit code ${code}")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] [0-9]+ tests?\\.")
  message(FATAL_ERROR "${name} ended before GoogleTest's final summary (a crash or an early exit)")
endif()
foreach(failure "\\[  FAILED  \\]" "wine: Unhandled")
  if(output MATCHES "${failure}")
    message(FATAL_ERROR "${name} reported a failure (${CMAKE_MATCH_0})")
  endif()
endforeach()
