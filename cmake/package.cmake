# What `cmake --install` puts under the prefix for a program outside the tree, from each build
# (host, dos, pc) into the same prefix:
#   include/noise_vpc/         the headers a program includes (display/, platform/, common/)
#   lib/noise_vpc/BUILD/       the build's libraries (and the 32-bit runtime's objects)
#   share/noise_vpc/BUILD/     what a 32-bit build makes a program with: the linker script,
#                              make_exe.cmake and DPMIHOST.EXE; the floppy's parts and maker
#   lib/cmake/noise_vpc/       find_package(noise_vpc): the targets of each installed build,
#                              add_display_program() and the 32-bit toolchain file
#   bin/dosrun                 (host) a DOS executable on the virtual PC
include(CMakePackageConfigHelpers)

display_program_build(build)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/noise_vpc)
set(library_dir ${CMAKE_INSTALL_LIBDIR}/noise_vpc/${build})
set(data_dir ${CMAKE_INSTALL_DATADIR}/noise_vpc/${build})

# The headers: the display layer's, the runtime's and the services', and common/'s options (its
# frame size needs the free store's size).
foreach(folder display platform common)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${NOISE_VPC_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/platform/i386/free_store.h
        DESTINATION ${NOISE_VPC_INSTALL_INCLUDEDIR}/platform/i386)

if(build STREQUAL "host")
  # For the package to look for the processor emulator where this build found it.
  get_filename_component(NOISE_VPC_UNICORN_PREFIX "${UNICORN_LIBDIR}" DIRECTORY)
  get_property(vpc_libraries GLOBAL PROPERTY NOISE_VPC_HOST_LIBRARIES)
  install(TARGETS display ${vpc_libraries} vpc_runtime vpc_start EXPORT noise_vpc_host
          ARCHIVE DESTINATION ${library_dir})
  install(TARGETS dosrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/noise_vpc-host-dependencies.cmake.in
                 ${CMAKE_CURRENT_BINARY_DIR}/noise_vpc-host-dependencies.cmake @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/noise_vpc-host-dependencies.cmake
          DESTINATION ${package_dir})
elseif(build STREQUAL "dos")
  install(TARGETS display freestanding dos_runtime EXPORT noise_vpc_dos
          ARCHIVE DESTINATION ${library_dir} OBJECTS DESTINATION ${library_dir})
  get_target_property(linker_script dos_runtime DISPLAY_PROGRAM_LINKER_SCRIPT)
  get_target_property(make_exe dos_runtime DISPLAY_PROGRAM_MAKE_EXE)
  install(FILES ${linker_script} ${make_exe} ${CMAKE_BINARY_DIR}/DPMIHOST.EXE
          DESTINATION ${data_dir})
else()
  install(TARGETS display freestanding pc_runtime EXPORT noise_vpc_pc
          ARCHIVE DESTINATION ${library_dir} OBJECTS DESTINATION ${library_dir})
  foreach(property LINKER_SCRIPT BOOT_SECTOR LOADER)
    get_target_property(file pc_runtime DISPLAY_PROGRAM_${property})
    install(FILES ${file} DESTINATION ${data_dir})
  endforeach()
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/make-floppy DESTINATION ${data_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/pcboot/__init__.py
                ${PROJECT_SOURCE_DIR}/scripts/pcboot/floppy.py DESTINATION ${data_dir}/pcboot)
endif()

install(EXPORT noise_vpc_${build} NAMESPACE noise_vpc:: FILE noise_vpc-${build}-targets.cmake
        DESTINATION ${package_dir})
# The same file from every build: what differs is in the files each build installs itself.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/noise_vpcConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/noise_vpcConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
# One version file for the three builds, whose pointers differ in size.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/noise_vpcConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/noise_vpcConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/noise_vpcConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/display_program.cmake
              ${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake
        DESTINATION ${package_dir})
