# A CTest test that runs a GoogleTest target through gtest_check.cmake (under
# the cross-compiling emulator when there is one): it passes on its output as
# well as its exit code.
set(KARTOVA_GTEST_CHECK ${CMAKE_CURRENT_LIST_DIR}/gtest_check.cmake)

function(kartova_gtest_test name target working_directory)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DPROGRAM=$<TARGET_FILE:${target}> -P ${KARTOVA_GTEST_CHECK}
           WORKING_DIRECTORY ${working_directory})
endfunction()
