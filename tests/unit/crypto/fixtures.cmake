# Keys, a catalogue and its signatures made by scripts/make-mirror with
# openssl before the test binary runs (the tests read them from tests/crypto/).
set(crypto_vector_dir ${CMAKE_BINARY_DIR}/tests/crypto)
add_custom_command(OUTPUT ${crypto_vector_dir}/stamp
                   COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_vectors.sh ${crypto_vector_dir}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_vectors.sh
                           ${CMAKE_SOURCE_DIR}/scripts/make-mirror
                   COMMENT "Making signature vectors for unit_crypto")
add_custom_target(crypto_vectors DEPENDS ${crypto_vector_dir}/stamp)
add_dependencies(unit_crypto crypto_vectors)
