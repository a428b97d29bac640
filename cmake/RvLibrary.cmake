# rv_add_library(name SOURCES ... DEPS ...): a static library of one folder; an interface library
# while the folder has no sources yet, so that dependants configure either way.
function(rv_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC rv_options ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE rv_options ${L_DEPS})
  endif()
endfunction()
