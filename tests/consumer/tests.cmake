# The installed package, used as a program outside this tree would use it.
find_program(VQ_PKG_CONFIG pkg-config REQUIRED)
set(VQ_CONSUMER_FLAGS "")
if(VQ_SANITIZE)
  set(VQ_CONSUMER_FLAGS -fsanitize=address,undefined)
elseif(VQ_TSAN)
  set(VQ_CONSUMER_FLAGS -fsanitize=thread)
endif()
add_test(NAME consumer/installed_package
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/consumer_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_CXX_COMPILER} ${VQ_CONSUMER_FLAGS})
set_tests_properties(consumer/installed_package PROPERTIES LABELS consumer TIMEOUT 900)
