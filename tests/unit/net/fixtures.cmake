# Real servers for the network tests (FTP on pyftpdlib, tinyproxy) and an X
# server of their own for the credential prompts, started before unit_net
# and stopped after it, in a Wine prefix of their own. Xvfb picks a free
# display when it starts; the tests read its name from the file the start
# writes (gtest_check.cmake), so no run lands on another run's display.
set(net_prefix "KARTOVA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-net")
set(net_display_file "KARTOVA_DISPLAY_FILE=${CMAKE_BINARY_DIR}/tests/fixture_display.txt")
add_test(NAME unit_net_servers_start
         COMMAND /usr/bin/python3 ${dir}/fixture_servers.py start --display
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME unit_net_servers_stop COMMAND /usr/bin/python3 ${dir}/fixture_servers.py stop
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# The tests get a Wine prefix of their own whose desktop uses the display.
set_tests_properties(unit_net_servers_start unit_net_servers_stop PROPERTIES
                     ENVIRONMENT "${net_prefix}")
set_tests_properties(unit_net_servers_start PROPERTIES FIXTURES_SETUP net_servers)
set_tests_properties(unit_net_servers_stop PROPERTIES FIXTURES_CLEANUP net_servers)
set_tests_properties(unit_${name} PROPERTIES FIXTURES_REQUIRED net_servers
                     ENVIRONMENT "${net_display_file};${net_prefix}" TIMEOUT 300)
