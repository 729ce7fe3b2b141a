# vqwrap: the line-protocol wrapper over the library's public routes, and its tests.
# Each op lives in its own ops_*.cpp and registers itself; new files are picked up here.
find_package(nlohmann_json REQUIRED)

file(GLOB VQWRAP_OP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ops_*.cpp)
add_executable(vqwrap ${CMAKE_CURRENT_LIST_DIR}/vqwrap.cpp ${VQWRAP_OP_SOURCES})
# A program of the library's like any other: the public headers of the shared library only.
target_include_directories(vqwrap PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${VQ_STAGED_INCLUDE_DIR}/vq)
target_link_libraries(vqwrap PRIVATE cryptort nlohmann_json::nlohmann_json)
set_target_properties(vqwrap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

add_test(NAME wrapper/smoke
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smoke_test.py $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
add_test(NAME wrapper/smoke_cipher
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smoke_cipher.py $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
add_test(NAME wrapper/smoke_aead
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smoke_aead.py $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
add_test(NAME wrapper/smoke_derheader
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smoke_derheader.py $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
add_test(NAME wrapper/smoke_tokenizer
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/smoke_tokenizer.py $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
add_test(NAME wrapper/fuzz_lines
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fuzz_lines.py $<TARGET_FILE:vqwrap>)
set_tests_properties(wrapper/smoke wrapper/smoke_cipher wrapper/smoke_aead wrapper/smoke_derheader
  wrapper/smoke_tokenizer wrapper/fuzz_lines PROPERTIES LABELS wrapper TIMEOUT 300)
