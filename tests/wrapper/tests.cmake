# vqwrap: the line-protocol wrapper over the library's public routes, and its tests.
# Each op lives in its own ops_*.cpp and registers itself; each area's smoke test is a
# smoke_*.py taking the wrapper and the vector folder. New files are picked up here.
find_package(nlohmann_json REQUIRED)

file(GLOB VQWRAP_OP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ops_*.cpp)
add_executable(vqwrap ${CMAKE_CURRENT_LIST_DIR}/vqwrap.cpp ${VQWRAP_OP_SOURCES})
# A program of the library's like any other: the public headers of the shared library only.
target_include_directories(vqwrap PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${VQ_STAGED_INCLUDE_DIR}/vq)
target_link_libraries(vqwrap PRIVATE cryptort nlohmann_json::nlohmann_json)
set_target_properties(vqwrap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

file(GLOB VQWRAP_SMOKE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/smoke_*.py)
foreach(script ${VQWRAP_SMOKE_TESTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME wrapper/${name} COMMAND ${Python3_EXECUTABLE} ${script} $<TARGET_FILE:vqwrap> ${VQ_VECTORS_DIR})
  set_tests_properties(wrapper/${name} PROPERTIES LABELS wrapper TIMEOUT 900)
endforeach()
add_test(NAME wrapper/fuzz_lines COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fuzz_lines.py $<TARGET_FILE:vqwrap>)
set_tests_properties(wrapper/fuzz_lines PROPERTIES LABELS wrapper TIMEOUT 900)
