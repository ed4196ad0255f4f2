# What `cmake --install` puts under the prefix: the two programs, their man pages, the library
# (the targets library and engine) with its public headers, a CMake package and a pkg-config file.

# The man pages are the programs' --help, turned into troff when the programs are built.
add_executable(help-to-man ${CMAKE_SOURCE_DIR}/man/help_to_man.cc)
target_compile_options(help-to-man PRIVATE ${PROCRUSTES_WARNINGS} ${PROCRUSTES_FP})
set(PROCRUSTES_MAN_DIR ${CMAKE_BINARY_DIR}/man)
function(procrustes_man_page program summary see_also)
  add_custom_command(
    OUTPUT ${PROCRUSTES_MAN_DIR}/${program}.1
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            -DVERSION=${PROJECT_VERSION} -DSUMMARY=${summary} -DSEE_ALSO=${see_also}
            -DGENERATOR=$<TARGET_FILE:help-to-man> -DOUTPUT=${PROCRUSTES_MAN_DIR}/${program}.1
            -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${program} help-to-man ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the man page ${program}(1) from ${program} --help"
    VERBATIM)
  add_custom_target(man-${program} ALL DEPENDS ${PROCRUSTES_MAN_DIR}/${program}.1)
  install(FILES ${PROCRUSTES_MAN_DIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(TARGETS procrustes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET procrustes-plot)
  install(TARGETS procrustes-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  procrustes_man_page(procrustes "" "procrustes-plot(1)")
  # Its help opens with the usage line, so the page's one-line summary is given here.
  procrustes_man_page(procrustes-plot "draw the fit of a procrustes results file as an SVG picture"
                      "procrustes(1)")
else()
  procrustes_man_page(procrustes "" "")
endif()

# The public headers are library/'s and the engine's that they include, in the same folders, so
# that their include lines ("arithmetic/extended.h") hold under include/procrustes.
function(procrustes_header_closure var)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    # The generated version_number.h is not in src/; it is installed on its own below.
    if(header IN_LIST found OR NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${header})
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/src/${header} includes REGEX "^#include \"[a-z_]+/[a-z0-9_]+\\.h\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
file(GLOB LIBRARY_HEADERS RELATIVE ${CMAKE_SOURCE_DIR}/src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/library/*.h)
procrustes_header_closure(PUBLIC_HEADERS ${LIBRARY_HEADERS})
foreach(header ${PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/src/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/procrustes/${folder})
endforeach()
install(FILES ${PROCRUSTES_GENERATED_DIR}/library/version_number.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/procrustes/library)

# The archives under names of their own: libprocrustes.a (the library) on libprocrustes-engine.a.
set_target_properties(library PROPERTIES OUTPUT_NAME procrustes EXPORT_NAME library)
set_target_properties(engine PROPERTIES OUTPUT_NAME procrustes-engine EXPORT_NAME engine)
# procrustes::procrustes, the one target a caller links.
add_library(procrustes-package INTERFACE)
set_target_properties(procrustes-package PROPERTIES EXPORT_NAME procrustes)
target_link_libraries(procrustes-package INTERFACE library)
install(TARGETS procrustes-package library engine EXPORT procrustesTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(PROCRUSTES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/procrustes)
install(EXPORT procrustesTargets NAMESPACE procrustes:: DESTINATION ${PROCRUSTES_CMAKE_DIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/procrustesConfig.cmake.in
  ${CMAKE_BINARY_DIR}/procrustesConfig.cmake INSTALL_DESTINATION ${PROCRUSTES_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/procrustesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/procrustesConfig.cmake
              ${CMAKE_BINARY_DIR}/procrustesConfigVersion.cmake
        DESTINATION ${PROCRUSTES_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that `cmake --install --prefix`
# may put it anywhere.
list(JOIN PROCRUSTES_FP " " PROCRUSTES_FP_TEXT)
file(RELATIVE_PATH PROCRUSTES_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PROCRUSTES_PC_TO_PREFIX "${PROCRUSTES_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/procrustes.pc.in ${CMAKE_BINARY_DIR}/procrustes.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/procrustes.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
