# rv_add_test(NAME name SOURCES a.cpp b.cpp LIBS rv_case LABELS unit)
# One GoogleTest executable whose tests ctest discovers one by one.
function(rv_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} rv_options GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    RV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
