# Helper for the module tests: a library with decorated export names.
add_library(w1_decorated SHARED ${CMAKE_CURRENT_LIST_DIR}/w1_decorated.cpp)
if(TARGET win32_tests)
  add_dependencies(win32_tests w1_decorated)
endif()
