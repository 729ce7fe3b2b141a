# Constant-time checks: valgrind treats poisoned secrets as undefined and reports any
# branch or address that depends on them. Only without sanitizers (they do not mix).
find_program(VQ_VALGRIND valgrind)
if(NOT VQ_SANITIZE AND VQ_VALGRIND)
  foreach(t test_ct)
    add_test(NAME ct/${t} COMMAND ${VQ_VALGRIND} --error-exitcode=99 --quiet $<TARGET_FILE:${t}>)
    set_tests_properties(ct/${t} PROPERTIES LABELS ct TIMEOUT 900)
  endforeach()
endif()
