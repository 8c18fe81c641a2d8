# Run by `cmake --install` on an archive it has just installed, ARCHIVE: removes GCC's
# intermediate code when WITHOUT_LTO is set (see install.cmake), and the debugging
# information when the installation strips (--strip, or the Debian package).
set(args "")
if(WITHOUT_LTO)
  list(APPEND args --wildcard --remove-section=.gnu.lto_*)
endif()
if(CMAKE_INSTALL_DO_STRIP)
  list(APPEND args --strip-debug)
endif()
if(args)
  execute_process(COMMAND "${OBJCOPY}" ${args} "${ARCHIVE}" COMMAND_ERROR_IS_FATAL ANY)
endif()
