# rv_add_test(NAME name SOURCES a.cpp b.cpp LIBS rv_case LABELS unit [PROCESSORS n])
# One GoogleTest executable whose tests ctest discovers one by one. PROCESSORS declares the
# threads each of its tests runs (solver threads), so that ctest -j does not oversubscribe.
function(rv_add_test)
  cmake_parse_arguments(T "" "NAME;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} rv_options GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    RV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  gtest_discover_tests(${T_NAME} NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}" PROCESSORS ${T_PROCESSORS} DISCOVERY_TIMEOUT 60)
endfunction()
