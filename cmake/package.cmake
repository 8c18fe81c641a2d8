# What `cmake --install` adds to the programs and the libraries: the CMake package config of
# the libraries, the licence, and the Debian package that CPack builds from the same
# installation (`cpack -G DEB` in the build folder).
include(CMakePackageConfigHelpers)

install(EXPORT file8b-targets NAMESPACE file8b:: FILE file8b-targets.cmake
        DESTINATION ${FILE8B_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/file8b-config.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/file8b-config.cmake
                              INSTALL_DESTINATION ${FILE8B_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/file8b-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/file8b-config.cmake
              ${PROJECT_BINARY_DIR}/cmake/file8b-config-version.cmake
        DESTINATION ${FILE8B_INSTALL_CMAKEDIR} COMPONENT dev)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME file8b)
set(CPACK_PACKAGE_VENDOR "the file8b developers")
set(CPACK_PACKAGE_CONTACT "the file8b developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "gridding of yearly point measurements of glacier mass balance")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "file8b grids yearly stake measurements of glacier mass balance into square\n"
       "cells and writes fixed-column result files.  releve imports and checks stake\n"
       "tables, carte turns the results into GIS grids and maps, bilan gives the\n"
       "glacier-wide balance series.  The static libraries pointfile and geometry\n"
       "come with their headers, a CMake package config and pkg-config files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link (GDAL among them), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The install test: the installation into a temporary prefix and the Debian package, each
# with a small program of its own built against the installed libraries.
if(FILE8B_WITH_TESTS)
  set(installed_programs "$<TARGET_FILE:file8b>")
  foreach(program releve carte bilan)
    if(TARGET ${program})
      string(APPEND installed_programs ",$<TARGET_FILE:${program}>")
    endif()
  endforeach()
  string(REPLACE ";" "," installed_pages "${FILE8B_MAN_PAGES}")
  set(consumer_flags "")
  if(FILE8B_SANITIZE)
    set(consumer_flags "-fsanitize=address,undefined")
  endif()
  foreach(kind prefix deb)
    add_test(NAME install.${kind}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh ${kind}
                     ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${installed_programs}
                     "${installed_pages}")
    set_tests_properties(install.${kind} PROPERTIES
      ENVIRONMENT "CXX=${CMAKE_CXX_COMPILER};CONSUMER_FLAGS=${consumer_flags};CMAKE=${CMAKE_COMMAND};CPACK=${CMAKE_CPACK_COMMAND}")
  endforeach()
endif()
