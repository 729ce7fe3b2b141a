# Concurrent sweeps beside threads that create objects and write fields also run under
# ThreadSanitizer (label threads).
set_tests_properties(asn1/test_vqGC_threads PROPERTIES LABELS "asn1;threads")
# Name lookups beside registrations.
set_tests_properties(asn1/test_vqOIDs_threads PROPERTIES LABELS "asn1;threads")
