# What `cmake --install BUILD --prefix P` (and `make install PREFIX=P`) puts under P:
#   P/bin/                        the programs (each registers itself with rv_install_program)
#   P/share/rheovantic/examples/  the bundled example projects
#   P/share/doc/rheovantic/       README.md and docs/ (user documentation; help pages go there too)
# The target rv_programs builds every installed program, so that installing needs no more.
include(GNUInstallDirs)
set(RV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/rheovantic)
set(RV_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/rheovantic)
add_custom_target(rv_programs)

# rv_install_program(target): the program goes to P/bin and into rv_programs.
function(rv_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(rv_programs ${target})
endfunction()

# The examples without the placeholder files that keep their empty dump/ and figs/ in git, and
# without anything a run left in them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${RV_INSTALL_DATADIR}/examples
  PATTERN ".gitkeep" EXCLUDE
  PATTERN "dump/*" EXCLUDE
  PATTERN "figs/*" EXCLUDE
  PATTERN "viz.txt" EXCLUDE
  PATTERN "bmp.txt" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${RV_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${RV_INSTALL_DOCDIR})
