# The worker thread and the lock-free queue also run under ThreadSanitizer (label threads).
set_tests_properties(symmetric/test_vqBackgroundThread symmetric/test_vqThreadSafeQueue symmetric/test_vqKeyStream symmetric/test_vqSSH
  PROPERTIES LABELS "symmetric;threads")
# The events and the mutex under them.
set_tests_properties(platform/test_syncobjs PROPERTIES LABELS "platform;threads")
# Digests and MACs of poisoned secrets on the portable path, under valgrind.
vq_add_ct_test(test_ct_hash)
vq_add_ct_test(test_ct_cipher)
# The DRBG tests share the model and the replay source; the CAVP test reads three 1 MiB files.
target_include_directories(test_vqDrbgAesCtr PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(test_vqEntropySource PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The entropy threads and the generators shared between threads run under ThreadSanitizer too.
set_tests_properties(symmetric/test_vqEntropySource PROPERTIES LABELS "symmetric;threads")
set_tests_properties(symmetric/test_vqDrbgShared PROPERTIES LABELS "symmetric;threads")
target_include_directories(test_ct_drbg PRIVATE ${CMAKE_CURRENT_LIST_DIR})
vq_add_ct_test(test_ct_drbg)
# The portable and vector kernels on poisoned keys and data, under valgrind.
vq_add_ct_test(test_ct_kernels)
