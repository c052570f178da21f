# Build-time MIPS fixtures for the tests: guest programs compiled for the VR4300 with Debian's
# cross toolchain (tools/setup.sh installs it).
#
#   sv_add_mips_fixture(<name>
#       SOURCES <file.c|file.s|file.S>...
#       [ADDRESS <guest address>]      where the program is linked; default 0x80000400
#       [LINKER_SCRIPT <file>]         a linker script of your own instead of the default one
#       [ARCH vr4300|mips2]            default vr4300; mips2 code also runs under qemu-mips
#       [ROM_OFFSET <bytes>]           added to every section's `rom` in the symbol context
#       [FLAGS <compiler flags>...])   added after the default flags
#
# At build time this compiles the sources, links them (no C library, no libgcc: a fixture brings
# every helper it calls) and writes, in the current binary directory:
#   <name>.elf    the linked program
#   <name>.bin    its flat image (objcopy -O binary: the loaded sections by load address)
#   <name>.toml   its symbol context: every loaded section, and the functions in it
# and sets <name>_ELF, <name>_BIN and <name>_TOML to their paths in the caller's scope, and
# <name>_FLAGS to the compiler flags used (to build the same sources elsewhere). The custom
# target <name> builds all three; make the test that reads them depend on it.
#
# The default linker script puts .text first (with .text.start, so a function placed there with
# __attribute__((section(".text.start"))) comes first), then .rodata, .data and .bss. Assembly
# functions need `.type f, @function` and `.size f, .-f` to be listed in the symbol context.
#
# Call sv_add_mips_fixture only when SV_MIPS_TOOLCHAIN_FOUND is true.

find_program(SV_MIPS_GCC mips-linux-gnu-gcc)
find_program(SV_MIPS_LD mips-linux-gnu-ld)
find_program(SV_MIPS_OBJCOPY mips-linux-gnu-objcopy)
find_program(SV_MIPS_OBJDUMP mips-linux-gnu-objdump)
find_program(SV_MIPS_NM mips-linux-gnu-nm)
# Runs mips2 fixtures built into static programs with the C library (libc6-dev-mips-cross).
find_program(SV_QEMU_MIPS qemu-mips)

if(SV_MIPS_GCC AND SV_MIPS_LD AND SV_MIPS_OBJCOPY AND SV_MIPS_OBJDUMP AND SV_MIPS_NM)
  set(SV_MIPS_TOOLCHAIN_FOUND TRUE)
else()
  set(SV_MIPS_TOOLCHAIN_FOUND FALSE)
  message(STATUS "MIPS cross toolchain (mips-linux-gnu-gcc, binutils) not found: the tests built "
                 "on MIPS fixtures are skipped. tools/setup.sh installs it.")
endif()

set(SV_MIPS_FIXTURE_LINKER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/mips_fixture.ld.in")

function(sv_add_mips_fixture name)
  cmake_parse_arguments(ARG "" "ADDRESS;LINKER_SCRIPT;ARCH;ROM_OFFSET" "SOURCES;FLAGS" ${ARGN})
  if(NOT SV_MIPS_TOOLCHAIN_FOUND)
    message(FATAL_ERROR "sv_add_mips_fixture(${name}): the MIPS cross toolchain is missing")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "sv_add_mips_fixture(${name}): no SOURCES")
  endif()
  if(NOT ARG_ADDRESS)
    set(ARG_ADDRESS 0x80000400)
  endif()
  if(NOT ARG_ARCH)
    set(ARG_ARCH vr4300)
  endif()
  if(ARG_ARCH STREQUAL "vr4300")
    set(arch_flags -march=vr4300 -mfix4300)
  elseif(ARG_ARCH STREQUAL "mips2")
    set(arch_flags -march=mips2)
  else()
    message(FATAL_ERROR "sv_add_mips_fixture(${name}): ARCH must be vr4300 or mips2, not ${ARG_ARCH}")
  endif()
  set(flags ${arch_flags} -EB -mabi=32 -mno-abicalls -fno-pic -G0 -O2 -ffreestanding -nostdlib
            -fno-builtin -fno-asynchronous-unwind-tables ${ARG_FLAGS})

  set(out "${CMAKE_CURRENT_BINARY_DIR}")
  set(work "${out}/${name}.dir")
  if(ARG_LINKER_SCRIPT)
    get_filename_component(script "${ARG_LINKER_SCRIPT}" ABSOLUTE)
  else()
    set(SV_FIXTURE_ADDRESS ${ARG_ADDRESS})
    set(script "${work}/link.ld")
    configure_file("${SV_MIPS_FIXTURE_LINKER_SCRIPT}" "${script}" @ONLY)
  endif()

  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(stem "${source}" NAME)
    set(object "${work}/${stem}.o")
    # Sources that go through the preprocessor name their headers in a depfile, so that a
    # changed header rebuilds the fixture.
    get_filename_component(extension "${source}" LAST_EXT)
    if(extension STREQUAL ".s")
      set(depfile_args)
      set(depfile_option)
    else()
      set(depfile_args -MD -MF "${object}.d")
      set(depfile_option DEPFILE "${object}.d")
    endif()
    add_custom_command(OUTPUT "${object}"
      COMMAND "${SV_MIPS_GCC}" ${flags} ${depfile_args} -c "${source}" -o "${object}"
      DEPENDS "${source}"
      ${depfile_option}
      COMMENT "Compiling MIPS fixture source ${stem}"
      VERBATIM)
    list(APPEND objects "${object}")
  endforeach()

  set(elf "${out}/${name}.elf")
  set(bin "${out}/${name}.bin")
  set(toml "${out}/${name}.toml")
  set(rom_offset_args)
  if(ARG_ROM_OFFSET)
    set(rom_offset_args --rom-offset ${ARG_ROM_OFFSET})
  endif()
  add_custom_command(OUTPUT "${elf}"
    COMMAND "${SV_MIPS_LD}" -EB -e ${ARG_ADDRESS} -T "${script}" ${objects} -o "${elf}"
    DEPENDS ${objects} "${script}"
    COMMENT "Linking MIPS fixture ${name}.elf"
    VERBATIM)
  add_custom_command(OUTPUT "${bin}"
    COMMAND "${SV_MIPS_OBJCOPY}" -O binary "${elf}" "${bin}"
    DEPENDS "${elf}"
    VERBATIM)
  add_custom_command(OUTPUT "${toml}"
    COMMAND sv_elf_to_context "${elf}" "${toml}" ${rom_offset_args}
    DEPENDS "${elf}" sv_elf_to_context
    COMMENT "Writing the symbol context of ${name}.elf"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${elf}" "${bin}" "${toml}")

  set(${name}_ELF "${elf}" PARENT_SCOPE)
  set(${name}_BIN "${bin}" PARENT_SCOPE)
  set(${name}_TOML "${toml}" PARENT_SCOPE)
  set(${name}_FLAGS "${flags}" PARENT_SCOPE)
endfunction()
