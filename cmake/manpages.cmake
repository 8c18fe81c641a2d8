# The man pages, generated at build time by help2man from each program's --help, compressed
# as Debian ships them and installed into section 1.  FILE8B_MAN (AUTO, ON or OFF) decides
# as FILE8B_TESTS does.  FILE8B_MAN_PAGES names every page the build is to make, for the
# install test, which checks them all: without help2man under AUTO that test fails.
set(FILE8B_MAN AUTO CACHE STRING "Build the man pages (help2man): AUTO, ON or OFF")
set_property(CACHE FILE8B_MAN PROPERTY STRINGS AUTO ON OFF)

set(FILE8B_MAN_PAGES "")
if(FILE8B_MAN STREQUAL "OFF")
  return()
endif()
find_program(FILE8B_HELP2MAN help2man)
if(NOT FILE8B_HELP2MAN)
  if(FILE8B_MAN STREQUAL "ON")
    message(FATAL_ERROR "help2man not found: it makes the man pages (scripts/setup.sh "
                        "installs it; -DFILE8B_MAN=OFF leaves them out)")
  endif()
  message(STATUS "help2man not found: the man pages are not built, and the install test, "
                 "which checks them, fails (scripts/setup.sh installs it)")
endif()

# file8b_man_page(page program "summary" [help option]): man1/PAGE.1.gz from the output of
# `program help-option` (--help by default), named PAGE in the version of the project.  The
# version is given rather than read from the program, so that a subcommand's page has its
# own name.
function(file8b_man_page page program summary)
  set(FILE8B_MAN_PAGES ${FILE8B_MAN_PAGES} ${page} PARENT_SCOPE)
  if(NOT FILE8B_HELP2MAN)
    return()
  endif()
  set(help_option --help)
  if(ARGC GREATER 3)
    set(help_option "${ARGV3}")
  endif()
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  set(include_file ${PROJECT_SOURCE_DIR}/cmake/man.h2m)
  add_custom_command(
    OUTPUT ${out}.gz
    COMMAND ${FILE8B_HELP2MAN} --no-info --section=1 --name=${summary}
            "--version-string=${page} ${PROJECT_VERSION}" "--help-option=${help_option}"
            --include=${include_file} --output=${out} $<TARGET_FILE:${program}>
    COMMAND gzip -9nkf ${out}
    DEPENDS ${program} ${include_file}
    COMMENT "Writing the man page ${page}(1)"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY FILE8B_MAN_FILES ${out}.gz)
endfunction()

file8b_man_page(file8b file8b "grid yearly point measurements of glacier mass balance into cells")
if(TARGET releve)
  file8b_man_page(releve releve "from a stake table to the files of a file8b run")
  file8b_man_page(releve-import releve "a stake table to a point data file" "import --help")
  file8b_man_page(releve-check releve "what file8b will make of each record of a point file"
                  "check --help")
  file8b_man_page(releve-grid releve "an input1.txt placed on the records, or from a corner"
                  "grid --help")
endif()
if(TARGET carte)
  file8b_man_page(carte carte "GIS grids, a table and maps of a file8b result file")
endif()
if(TARGET bilan)
  file8b_man_page(bilan bilan "the glacier-wide balance series of a file8b result file")
endif()

get_property(man_files GLOBAL PROPERTY FILE8B_MAN_FILES)
if(man_files)
  add_custom_target(man ALL DEPENDS ${man_files})
  install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
