# GMP is the differential oracle of the integer engine (tests only).
find_library(VQ_GMP_LIBRARY gmp REQUIRED)
target_link_libraries(test_dsi_gmp PRIVATE ${VQ_GMP_LIBRARY})
# Add, subtract, multiply, square, compare, conditional copy and the fixed-length octet
# forms over poisoned limbs, under valgrind.
vq_add_ct_test(test_ct_dsi)
# The pools and integers move between threads (ThreadSanitizer job).
set_tests_properties(pkengine/test_Veldrin_DSI_Arith PROPERTIES LABELS "pkengine;threads")
# Integers of one older provider are made and freed on several threads.
set_tests_properties(pkengine/test_vqMPArithTypes PROPERTIES LABELS "pkengine;threads")
target_link_libraries(test_dsi_modular PRIVATE ${VQ_GMP_LIBRARY})
# The modular fixed-time paths and the exponentiation by a secret exponent; the
# --vartime run branches on a poisoned short exponent and must be caught.
vq_add_ct_test(test_ct_modular)
if(TEST ct/test_ct_modular)
  add_test(NAME ct/test_ct_modular_detects_leak COMMAND ${VQ_VALGRIND} --error-exitcode=99 --quiet
           $<TARGET_FILE:test_ct_modular> --vartime)
  set_tests_properties(ct/test_ct_modular_detects_leak PROPERTIES LABELS ct WILL_FAIL TRUE TIMEOUT 900)
endif()
# The first use of the shared random-integer source from 64 threads.
set_tests_properties(pkengine/test_dsi_random PROPERTIES LABELS "pkengine;threads")
target_link_libraries(test_dsi_primes PRIVATE ${VQ_GMP_LIBRARY})
target_link_libraries(test_dsi_fips186 PRIVATE ${VQ_GMP_LIBRARY})
# The independent model of the provable RSA prime construction.
target_compile_definitions(test_dsi_fips186 PRIVATE VQ_C10_MODEL="${CMAKE_CURRENT_LIST_DIR}/c10_model.py")
target_link_libraries(test_dsi_intrec PRIVATE ${VQ_GMP_LIBRARY})
# The curve ladder over a poisoned scalar, under valgrind.
vq_add_ct_test(test_ct_ec)
# Keys made by Python cryptography are the oracle of the RSA keys and primitives.
target_compile_definitions(test_rsa_keys PRIVATE VQ_RSA_ORACLE="${CMAKE_CURRENT_LIST_DIR}/rsa_oracle.py")
# The recording implementers of the older interfaces follow their declarations.
add_test(NAME pkengine/older_recorders_current
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gen_older_recorders.py --check
                 ${CMAKE_CURRENT_LIST_DIR}/OlderRecorders.h)
set_tests_properties(pkengine/older_recorders_current PROPERTIES LABELS pkengine)
# Python cryptography and the openssl command line are the peers of the RSA provider.
target_compile_definitions(test_rsa_provider PRIVATE VQ_RSA_INTEROP="${CMAKE_CURRENT_LIST_DIR}/rsa_interop.py")
# The RSA private operation and both decryption decoders over poisoned secrets, under valgrind.
vq_add_ct_test(test_ct_rsa)
# The DSA and Nyberg-Rueppel scalar arithmetic over a poisoned key and one-time key.
vq_add_ct_test(test_ct_dlsign)
# DSA signing, DH1 with the static key and DLIES decryption over poisoned scalars.
vq_add_ct_test(test_ct_dl)
# Python cryptography and the openssl command line are the oracles of the point coding.
target_compile_definitions(test_ec_provider PRIVATE VQ_EC_ORACLE="${CMAKE_CURRENT_LIST_DIR}/ec_oracle.py")
# The point objects' scalar multiplication over a poisoned scalar, under valgrind.
vq_add_ct_test(test_ct_ec_points)
# A private key's public element over a poisoned scalar (finite field and curve).
vq_add_ct_test(test_ct_dl_keys)
# Python cryptography is the oracle of the curve schemes' interop tests.
target_compile_definitions(test_dl_ec PRIVATE VQ_DL_ORACLE="${CMAKE_CURRENT_LIST_DIR}/dl_oracle.py")
# One RSA key signing and decrypting on four threads.
set_tests_properties(pkengine/test_rsa_threads PROPERTIES LABELS "pkengine;threads")
# One curve and one key pair shared by several threads.
set_tests_properties(pkengine/test_dl_threads PROPERTIES LABELS "pkengine;threads")
# ECDSA signing and ECDH with the static key over the curve provider, poisoned scalars.
vq_add_ct_test(test_ct_dl_ec)
target_compile_definitions(test_dl_ff PRIVATE VQ_DL_ORACLE="${CMAKE_CURRENT_LIST_DIR}/dl_oracle.py")
# The fixed-size curve backends' k G and k P over a poisoned scalar, under valgrind; the
# variable-time decompression over a poisoned x must be caught.
vq_add_ct_test(test_ct_ec_fixed)
if(TEST ct/test_ct_ec_fixed)
  add_test(NAME ct/test_ct_ec_fixed_detects_leak COMMAND ${VQ_VALGRIND} --error-exitcode=99 --quiet
           $<TARGET_FILE:test_ct_ec_fixed> --gtest_also_run_disabled_tests --gtest_filter=*LeakIsCaught)
  set_tests_properties(ct/test_ct_ec_fixed_detects_leak PROPERTIES LABELS ct WILL_FAIL TRUE TIMEOUT 900)
endif()
# The finite-field provider's DSA signing and DH1 over poisoned scalars, under valgrind.
vq_add_ct_test(test_ct_ff)
