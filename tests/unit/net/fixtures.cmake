# Real servers for the network tests (FTP on pyftpdlib, tinyproxy) and an X
# display for the credential prompts, started before unit_net and stopped
# after it, in a Wine prefix of their own. The display number is derived
# from the build directory so that
# builds side by side do not share one.
string(MD5 build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${build_hash}" 0 3 build_hash)
math(EXPR net_display "0x${build_hash} % 400 + 200")
set(net_prefix "KARTOVA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-net")
add_test(NAME unit_net_servers_start
         COMMAND /usr/bin/python3 ${dir}/fixture_servers.py start ${net_display}
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME unit_net_servers_stop COMMAND /usr/bin/python3 ${dir}/fixture_servers.py stop
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# The tests get a Wine prefix of their own whose desktop uses the display.
set_tests_properties(unit_net_servers_start unit_net_servers_stop PROPERTIES
                     ENVIRONMENT "${net_prefix}")
set_tests_properties(unit_net_servers_start PROPERTIES FIXTURES_SETUP net_servers)
set_tests_properties(unit_net_servers_stop PROPERTIES FIXTURES_CLEANUP net_servers)
set_tests_properties(unit_${name} PROPERTIES FIXTURES_REQUIRED net_servers
                     ENVIRONMENT "DISPLAY=:${net_display};${net_prefix}" TIMEOUT 300)
