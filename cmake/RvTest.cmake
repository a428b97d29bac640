# rv_add_test(NAME name SOURCES a.cpp b.cpp LIBS rv_case LABELS unit [PROCESSORS n])
# One GoogleTest executable whose tests ctest discovers one by one. PROCESSORS is the most
# threads a test of the executable runs at once (default 1): ctest -j N reserves that many
# cores for it, and OpenMP regions without their own thread count get as many threads, so that
# tests run side by side never ask for more threads than there are cores.
function(rv_add_test)
  cmake_parse_arguments(T "" "NAME;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RV_TEST ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} rv_options GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    RV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}" PROCESSORS ${T_PROCESSORS}
      ENVIRONMENT "OMP_NUM_THREADS=${T_PROCESSORS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
