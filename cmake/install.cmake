# The libraries other programs link: file8b_install_library() installs one with its public
# header and a pkg-config file, and adds it to the export set `file8b-targets` from which
# package.cmake writes the CMake package config (find_package(file8b) gives file8b::NAME).
#
# Headers go to include/file8b/FOLDER/, so that an installed library is included as inside
# this tree ("pointfile/pointfile.hpp"); the archives are named libfile8b_NAME.a, so that no
# generic name such as librecio.a lands in a system folder.

set(FILE8B_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/file8b)
set(FILE8B_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/file8b)
set(FILE8B_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The folders of the .pc files: from the pkg-config folder up to the prefix, so that they stay
# right wherever the tree is installed (cmake --install --prefix, the Debian package); an
# absolute folder as it is.
function(file8b_pc_folder var folder)
  if(IS_ABSOLUTE "${folder}")
    set(${var} "${folder}" PARENT_SCOPE)
  elseif(IS_ABSOLUTE "${FILE8B_INSTALL_PKGCONFIGDIR}")
    set(${var} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH up "/prefix/${FILE8B_INSTALL_PKGCONFIGDIR}" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(${var} "\${pcfiledir}/${up}/${folder}" PARENT_SCOPE)
  endif()
endfunction()
file8b_pc_folder(FILE8B_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
file8b_pc_folder(FILE8B_PC_INCLUDEDIR "${FILE8B_INSTALL_INCLUDEDIR}")

# file8b_install_library(target HEADER header DESCRIPTION text [REQUIRES lib...]):
# `target`, a static library of the current folder, is installed with `header` (of the
# current folder); REQUIRES names the other installed libraries it links, for pkg-config.
function(file8b_install_library target)
  cmake_parse_arguments(L "" "HEADER;DESCRIPTION" "REQUIRES" ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME file8b_${target} EXPORT_NAME ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${FILE8B_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)

  install(TARGETS ${target} EXPORT file8b-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  set(without_lto OFF)
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Inside the build the archive carries GCC's intermediate code, so that the programs are
    # optimised across files when they are linked.  The installed copy must not: GCC's
    # linker plugin would redo that optimisation in every program linked against it
    # (slowly, and not at all with another version of GCC).  The objects are compiled with
    # their machine code as well, and the installed copy keeps the machine code alone.
    target_compile_options(${target} PRIVATE -ffat-lto-objects)
    set(without_lto ON)
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(archive "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>")
  else()
    set(archive "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>")
  endif()
  install(CODE "set(ARCHIVE \"\$ENV{DESTDIR}${archive}\")
                set(WITHOUT_LTO ${without_lto})
                set(OBJCOPY \"${CMAKE_OBJCOPY}\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/install_archive.cmake\")"
          COMPONENT dev)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${L_HEADER} DESTINATION ${FILE8B_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)

  set(PC_NAME file8b-${target})
  set(PC_DESCRIPTION "${L_DESCRIPTION}")
  set(PC_LIBRARY file8b_${target})
  list(TRANSFORM L_REQUIRES PREPEND "file8b-" OUTPUT_VARIABLE PC_REQUIRES)
  list(JOIN PC_REQUIRES ", " PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc
          DESTINATION ${FILE8B_INSTALL_PKGCONFIGDIR} COMPONENT dev)
endfunction()
