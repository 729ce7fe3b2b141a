# Concurrent sweeps beside threads that create objects and write fields also run under
# ThreadSanitizer (label threads).
set_tests_properties(asn1/test_vqGC_threads PROPERTIES LABELS "asn1;threads")
# Name lookups beside registrations.
set_tests_properties(asn1/test_vqOIDs_threads PROPERTIES LABELS "asn1;threads")
# Python's codecs and datetime are the oracle of the string and time contents.
target_compile_definitions(test_vqASN1Contents PRIVATE VQ_CONTENTS_ORACLE="${CMAKE_CURRENT_LIST_DIR}/contents_oracle.py")
# Python integers are the oracle of the INTEGER content codec.
target_compile_definitions(test_vqASN1Types_Content PRIVATE VQ_INT_ORACLE="${CMAKE_CURRENT_LIST_DIR}/int_oracle.py")
# The test schema mirrored in pyasn1 and Python integers are the oracles of the structures
# and primitives read and written as DER; eight threads read one tree beside sweeps.
target_compile_definitions(test_vqASN1StructDER PRIVATE VQ_TEST_SCHEMA="${CMAKE_CURRENT_LIST_DIR}/test_schema.py"
                           VQ_INT_ORACLE="${CMAKE_CURRENT_LIST_DIR}/int_oracle.py")
set_tests_properties(asn1/test_vqASN1StructDER PROPERTIES LABELS "asn1;threads")
# The DER coder against Python integers and `openssl asn1parse`, through vqwrap.
add_test(NAME asn1/der_differential COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/asn1_differential.py $<TARGET_FILE:vqwrap>)
set_tests_properties(asn1/der_differential PROPERTIES LABELS "asn1;wrapper" TIMEOUT 600)
set_tests_properties(asn1/test_vqDERCoder_threads PROPERTIES LABELS "asn1;threads")
# The CHOICE test schema mirrored in pyasn1 is the oracle of CHOICE values read and written.
target_compile_definitions(test_vqASN1Choice PRIVATE VQ_CHOICE_SCHEMA="${CMAKE_CURRENT_LIST_DIR}/choice_schema.py")
set_tests_properties(asn1/test_vqASN1Choice_threads PROPERTIES LABELS "asn1;threads")
# Certificates, keys and CRLs of the openssl command line; Python cryptography reads the
# certificates too.
target_compile_definitions(test_x509 PRIVATE VQ_X509_ORACLE="${CMAKE_CURRENT_LIST_DIR}/x509_oracle.py")
# Unchanged saves of one read tree from eight threads beside sweeps and edits of another.
set_tests_properties(asn1/test_vqASN1Modified PROPERTIES LABELS "asn1;threads")
