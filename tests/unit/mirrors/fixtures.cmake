# The signed-catalogue tests read the signature vectors of tests/unit/crypto.
add_dependencies(unit_mirrors crypto_vectors)
