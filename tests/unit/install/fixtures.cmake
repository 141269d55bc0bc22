# Package archives and a catalogue made by GNU tar, bzip2 and gzip for the
# install tests (read from tests/install/), and a stand-in for the root's
# bash that records how it was started (tests/fake_bash.exe).
set(install_fixture_dir ${CMAKE_BINARY_DIR}/tests/install)
add_custom_command(OUTPUT ${install_fixture_dir}/stamp
                   COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh ${install_fixture_dir}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh
                   COMMENT "Making package archives for unit_install")
add_custom_target(install_archives DEPENDS ${install_fixture_dir}/stamp)
add_executable(fake_bash ${CMAKE_CURRENT_LIST_DIR}/fake_bash/fake_bash.cc)
target_link_options(fake_bash PRIVATE ${KARTOVA_LINK_FLAGS})
set_target_properties(fake_bash PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(unit_install install_archives fake_bash)
