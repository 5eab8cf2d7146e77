# add_display_program(): a program on the display layer, made in whichever build this is.
#
#   add_display_program(NAME SOURCES file... [LIBRARIES target...] [DOS_NAME NAME.EXE]
#                       [BUILDS host|dos|pc...])
#
# - the host build: the executable NAME on the virtual PC;
# - the dos build (NOISE_TARGET dos): NAME.elf and the DOS executable DOS_NAME (by default NAME
#   in capitals, cut to eight characters, with .EXE) in the build folder's top;
# - the pc build (NOISE_TARGET pc): the multiboot image NAME.elf and its boot floppy NAME.img
#   in the build folder's top.
# LIBRARIES are linked before the display layer. BUILDS names the builds that make the program
# (all three by default); in the others the call does nothing.
#
# The project itself includes this file; an outside project gets it from find_package(noise_vpc),
# whose targets it names: noise_vpc::display, noise_vpc::vpc_start (host), noise_vpc::freestanding
# and noise_vpc::dos_runtime or noise_vpc::pc_runtime. A runtime target carries what its build
# needs to make a program, in properties (DISPLAY_PROGRAM_*).
include_guard(GLOBAL)

# Which build this is: host, dos or pc.
function(display_program_build out)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Generic")
    set(${out} host PARENT_SCOPE)
  elseif(NOISE_TARGET STREQUAL "dos" OR NOISE_TARGET STREQUAL "pc")
    set(${out} ${NOISE_TARGET} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "NOISE_TARGET: the 32-bit build to make (dos or pc), not '${NOISE_TARGET}'")
  endif()
endfunction()

function(display_program_property out runtime property)
  get_target_property(value ${runtime} ${property})
  if(NOT value)
    message(FATAL_ERROR "${runtime} has no ${property}: not a runtime of a 32-bit build")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The ELF image NAME.elf of a 32-bit build, target NAME_elf, in the build folder's top: linked
# by the runtime's script with the runtime's objects first (the shared start-up and the display
# layer call back into them), then the libraries, the display layer, the freestanding start-up
# and libgcc last for 64-bit division. Neither build has page permissions to keep apart.
function(display_program_elf name runtime)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
  display_program_property(linker_script ${runtime} DISPLAY_PROGRAM_LINKER_SCRIPT)
  add_executable(${name}_elf ${arg_SOURCES})
  set_target_properties(${name}_elf PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${linker_script})
  target_link_options(${name}_elf PRIVATE -T ${linker_script} -Wl,--orphan-handling=error
    -Wl,--no-warn-rwx-segments)
  target_link_libraries(${name}_elf PRIVATE ${runtime} ${arg_LIBRARIES} noise_vpc::display
    noise_vpc::freestanding gcc)
endfunction()

# The DOS executable EXE in the build folder's top, target NAME_exe, made of NAME_elf.
function(display_program_exe name exe)
  display_program_property(make_exe noise_vpc::dos_runtime DISPLAY_PROGRAM_MAKE_EXE)
  find_program(DOS_AS i586-pc-msdosdjgpp-as REQUIRED)
  find_program(DOS_LD i586-pc-msdosdjgpp-ld REQUIRED)
  set(exe_path ${CMAKE_BINARY_DIR}/${exe})
  add_custom_command(
    OUTPUT ${exe_path}
    COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:${name}_elf> -DEXE=${exe_path}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}_image -DOBJCOPY=${CMAKE_OBJCOPY}
            -DNM=${CMAKE_NM} -DDOS_AS=${DOS_AS} -DDOS_LD=${DOS_LD} -P ${make_exe}
    DEPENDS ${name}_elf ${make_exe}
    COMMENT "Making ${exe}"
    VERBATIM)
  add_custom_target(${name}_exe ALL DEPENDS ${exe_path})
endfunction()

# The boot floppy NAME.img (1.44 MB) of the multiboot image ELF, in the build folder's top,
# target NAME_floppy; its command line is the program's file name.
function(display_program_floppy name elf)
  foreach(part BOOT_SECTOR LOADER MAKE_FLOPPY FLOPPY_DEPENDS)
    display_program_property(${part} noise_vpc::pc_runtime DISPLAY_PROGRAM_${part})
  endforeach()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}.img
    COMMAND ${Python3_EXECUTABLE} ${MAKE_FLOPPY} build --boot-sector ${BOOT_SECTOR}
            --loader ${LOADER} ${elf} ${CMAKE_BINARY_DIR}/${name}.img
    DEPENDS ${elf} ${FLOPPY_DEPENDS}
    COMMENT "Making the boot floppy ${name}.img"
    VERBATIM)
  add_custom_target(${name}_floppy ALL DEPENDS ${CMAKE_BINARY_DIR}/${name}.img)
endfunction()

function(add_display_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DOS_NAME" "SOURCES;LIBRARIES;BUILDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_display_program(${name}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_display_program(${name}): no SOURCES")
  endif()
  if(NOT name MATCHES "^[a-z0-9_-]+$")
    message(FATAL_ERROR "add_display_program(${name}): a name is lowercase letters, digits, '_' "
                        "and '-' (it names the files of every build)")
  endif()
  if(NOT DEFINED arg_BUILDS)
    set(arg_BUILDS host dos pc)
  endif()
  foreach(build IN LISTS arg_BUILDS)
    if(NOT build MATCHES "^(host|dos|pc)$")
      message(FATAL_ERROR "add_display_program(${name}): BUILDS: host, dos or pc, not '${build}'")
    endif()
  endforeach()
  if(NOT DEFINED arg_DOS_NAME)
    string(SUBSTRING "${name}" 0 8 stem)
    string(TOUPPER "${stem}.EXE" arg_DOS_NAME)
  endif()
  # DOS's 8.3 names, in the characters every DOS takes.
  string(LENGTH "${arg_DOS_NAME}" length)
  if(NOT arg_DOS_NAME MATCHES "^[A-Z0-9_-]+\\.EXE$" OR length GREATER 12)
    message(FATAL_ERROR "add_display_program(${name}): DOS_NAME '${arg_DOS_NAME}' is not "
                        "NAME.EXE, NAME one to eight capitals, digits, '_' or '-'")
  endif()

  display_program_build(build)
  if(NOT build IN_LIST arg_BUILDS)
    return()
  endif()
  if(build STREQUAL "host")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} noise_vpc::display noise_vpc::vpc_start)
  elseif(build STREQUAL "dos")
    display_program_elf(${name} noise_vpc::dos_runtime SOURCES ${arg_SOURCES}
                        LIBRARIES ${arg_LIBRARIES})
    display_program_exe(${name} ${arg_DOS_NAME})
  else()
    display_program_elf(${name} noise_vpc::pc_runtime SOURCES ${arg_SOURCES}
                        LIBRARIES ${arg_LIBRARIES})
    display_program_floppy(${name} $<TARGET_FILE:${name}_elf>)
  endif()
endfunction()
