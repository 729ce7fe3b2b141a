# The layers hold by construction: each probe is compiled with the include roots the build
# gives a layer or a program, and must fail to find what that layer may not reach.
set(VQ_PROBES ${CMAKE_CURRENT_LIST_DIR}/probes)
set(VQ_PROBE_CXX ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only)

function(vq_layer_probe name file includes)
  add_test(NAME layering/${name}
    COMMAND ${VQ_PROBE_CXX} "-I$<JOIN:${includes},;-I>" ${VQ_PROBES}/${file}
    COMMAND_EXPAND_LISTS)
  # Only the missing header passes, not any other compile error.
  set_tests_properties(layering/${name} PROPERTIES LABELS layering
    PASS_REGULAR_EXPRESSION "${ARGN}: No such file or directory")
endfunction()

set(VQ_FOUNDATION_ROOTS $<TARGET_PROPERTY:vq_foundation,INCLUDE_DIRECTORIES>)
set(VQ_PROGRAM_ROOTS $<TARGET_PROPERTY:cryptort,INTERFACE_INCLUDE_DIRECTORIES>)
vq_layer_probe(foundation_reaches_symmetric upward_include.cpp "${VQ_FOUNDATION_ROOTS}" "vqAES.h")
vq_layer_probe(program_reaches_kernel program_kernel.cpp "${VQ_PROGRAM_ROOTS}" "vq/vqAESKernels.h")
vq_layer_probe(program_reaches_platform_internal program_internal.cpp "${VQ_PROGRAM_ROOTS}" "vq/ct.h")

# And the same roots do compile what each may use.
add_test(NAME layering/foundation_own_headers
  COMMAND ${VQ_PROBE_CXX} "-I$<JOIN:${VQ_FOUNDATION_ROOTS},;-I>" ${VQ_PROBES}/foundation_ok.cpp COMMAND_EXPAND_LISTS)
add_test(NAME layering/program_public_headers
  COMMAND ${VQ_PROBE_CXX} "-I$<JOIN:${VQ_PROGRAM_ROOTS},;-I>" ${VQ_PROBES}/program_ok.cpp COMMAND_EXPAND_LISTS)
add_test(NAME layering/public_headers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_public_headers.py ${PROJECT_SOURCE_DIR}/Source)
set_tests_properties(layering/foundation_own_headers layering/program_public_headers layering/public_headers
  PROPERTIES LABELS layering)
