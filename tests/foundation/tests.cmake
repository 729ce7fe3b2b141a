# The provider marker must live in the module that holds the library's code: this test
# links the library's objects into its own executable and exports the marker.
add_executable(provider_marker_test ${CMAKE_CURRENT_LIST_DIR}/provider_marker_test.cpp)
target_link_libraries(provider_marker_test PRIVATE cryptort_internal GTest::gtest_main)
target_link_options(provider_marker_test PRIVATE -Wl,--export-dynamic-symbol=VQPROVIDER)
add_test(NAME foundation/provider_marker_test COMMAND provider_marker_test)
set_tests_properties(foundation/provider_marker_test PROPERTIES LABELS foundation)
# Key derivation over poisoned passwords and secrets, under valgrind.
vq_add_ct_test(test_ct_kdf)
# Racing first callers of the random front.
set_tests_properties(foundation/test_vqRandom PROPERTIES LABELS "foundation;threads")
# The pools move between threads through their cache (label threads: TSan job).
set_tests_properties(foundation/test_vqMemoryPool PROPERTIES LABELS "foundation;threads")
# Base64 of poisoned secrets, on the processor path and the portable path, under valgrind.
vq_add_ct_test(test_ct_base64)
# The shared converter's first creation is raced by several threads (ThreadSanitizer job).
set_tests_properties(foundation/test_vqDERUtils_text PROPERTIES LABELS "foundation;threads")
