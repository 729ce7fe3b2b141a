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
