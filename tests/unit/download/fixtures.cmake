# The download tests fetch from the scripted HTTP peers of the network tests.
target_sources(unit_download PRIVATE ${dir}/../net/test_peers.cc)
