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
