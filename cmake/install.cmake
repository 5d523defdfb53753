# Installation: headers, both libraries, the core stand-in, the tool with its
# manual page and bash completion, a CMake package (zynch::zynch, zynch::zynch_static) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed binaries find their libraries next to themselves, wherever the
# prefix is moved to.
file(RELATIVE_PATH zynch_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
set_target_properties(zynch PROPERTIES INSTALL_RPATH "$ORIGIN")
target_include_directories(zyncore INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS zynch zynch_static zyncore EXPORT zynchTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zynch_cli)
  set_target_properties(zynch_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${zynch_bin_to_lib}")
  install(TARGETS zynch_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES cli/zynch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES cli/zynch.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zynch)
endif()
install(FILES include/zynch.h include/zynch.hpp core/zyncore.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(zynch_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zynch)
install(EXPORT zynchTargets NAMESPACE zynch:: DESTINATION ${zynch_cmake_dir})
configure_package_config_file(cmake/zynchConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/zynchConfig.cmake
                              INSTALL_DESTINATION ${zynch_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zynchConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zynchConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/zynchConfigVersion.cmake
        DESTINATION ${zynch_cmake_dir})

# The pkg-config file locates the prefix from its own place, so that
# `cmake --install --prefix` anywhere gives a working file.
file(RELATIVE_PATH zynch_pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
configure_file(cmake/zynch.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zynch.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zynch.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
