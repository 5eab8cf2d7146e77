# Builds examples/own-program as a program outside the tree builds: the project's three builds
# installed into a scratch prefix, the program's folder copied beside it, then configured and
# built against the prefix once per build, as docs/your-own-program.md says. The tests in
# e2e/ and emulators/test_own_program.cpp run what it made.
#
#   cmake -DWORK=dir -DSOURCE=examples/own-program "-DBUILDS=host|dos|pc folders"
#         -DGENERATOR=Ninja [-DMAKE_PROGRAM=...] [-DCOMPILER=c++] [-DBUILD_TYPE=...]
#         "-DHOST_CXX_FLAGS=..." "-DHOST_LINKER_FLAGS=..." -P build_own_program.cmake
#
# The host's program takes the project's host compiler and flags (a sanitizer build's libraries
# need the sanitizers' run-time libraries linked).
cmake_minimum_required(VERSION 3.25)
foreach(var WORK SOURCE BUILDS GENERATOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "build_own_program.cmake: ${var} not given")
  endif()
endforeach()
string(REPLACE "|" ";" BUILDS "${BUILDS}")
list(LENGTH BUILDS count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "build_own_program.cmake: BUILDS: the host, dos and pc build folders")
endif()
list(GET BUILDS 0 host_build)
list(GET BUILDS 1 dos_build)
list(GET BUILDS 2 pc_build)

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${ARGN}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)
foreach(build ${host_build} ${dos_build} ${pc_build})
  step("installing ${build}" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
endforeach()
file(COPY ${SOURCE}/ DESTINATION ${WORK}/src)

set(common -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
if(MAKE_PROGRAM)
  list(APPEND common -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
set(host_options -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${HOST_CXX_FLAGS}"
                 "-DCMAKE_EXE_LINKER_FLAGS=${HOST_LINKER_FLAGS}")
if(COMPILER)
  list(APPEND host_options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
set(toolchain ${prefix}/lib/cmake/noise_vpc/toolchain-i386.cmake)
set(dos_options -DCMAKE_BUILD_TYPE=RelWithDebInfo --toolchain ${toolchain} -DNOISE_TARGET=dos)
set(pc_options -DCMAKE_BUILD_TYPE=RelWithDebInfo --toolchain ${toolchain} -DNOISE_TARGET=pc)
foreach(build host dos pc)
  step("configuring the ${build} build" ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/${build}
       ${common} ${${build}_options})
  step("building the ${build} build" ${CMAKE_COMMAND} --build ${WORK}/${build})
endforeach()
