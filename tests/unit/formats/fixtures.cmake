# Archives made by GNU tar, gzip and bzip2 for the formats tests, built
# before the test binary runs (the tests read them from tests/formats/).
set(formats_fixture_dir ${CMAKE_BINARY_DIR}/tests/formats)
add_custom_command(OUTPUT ${formats_fixture_dir}/stamp
                   COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh ${formats_fixture_dir}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh
                   COMMENT "Making tar fixtures for unit_formats")
add_custom_target(formats_archives DEPENDS ${formats_fixture_dir}/stamp)
add_dependencies(unit_formats formats_archives)
