# Fuzz targets for code that reads outside input.
#
#   sv_add_fuzz_target(<name>
#       SOURCES <files>...         define extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)
#                                  (and, if needed, LLVMFuzzerInitialize)
#       [DEPS <targets>...]        libraries the entry links
#       [SEEDS <dirs|files>...]    the seed corpus: directories (every file in them) and files,
#                                  which may be generated at build time
#       [SEED_TARGETS <targets>...] targets that generate the seeds
#       [RUNS <n>]                 mutated inputs the CTest form runs after the seeds; default 2000
#       [LABEL <label>])           the CTest label of the seeded form; default cpu (gpu for targets
#                                  that need the Vulkan device: tools/fuzz.sh builds those, named
#                                  *_gpu, in build-fuzz-gpu/ with the GPU code)
#
# In ordinary builds (the sanitizer build too) this makes the executable fuzz_<name>_seeded and the
# CTest test of that name (label cpu): it runs the entry over each seed, then over RUNS inputs made from the seeds by a fixed,
# deterministic sequence of mutations, and fails on a crash, a sanitizer report or an entry that
# aborts. Keep RUNS small enough for a few seconds in the sanitizer build.
#
# In an ordinary clang build (the sanitizer pass is one), every target also gets its libFuzzer
# executable fuzz_<name>, linked only (the target `fuzz_targets` builds them all), so that CI sees
# every fuzz target build with the clang that tools/fuzz.sh uses. A CPU-only build includes the
# targets labelled gpu this way too (built, never run: the GPU back-end is compiled for them).
#
# In a build configured with clang and -DSV_FUZZ=ON (tools/fuzz.sh makes one in build-fuzz/),
# every library is compiled with coverage instrumentation, ASan and UBSan, and the function makes
# fuzz_<name>, a libFuzzer executable, and fuzz_<name>.seeds, a directory holding the seed corpus,
# instead. `tools/fuzz.sh <name> <seconds>` builds and runs it.

get_filename_component(SV_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz" ABSOLUTE)

if(SV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SV_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  add_library(sv_fuzz_seeded_main STATIC "${SV_FUZZ_DIR}/seeded_main.cpp")
endif()

# Whether ordinary builds add the libFuzzer executables beside the seeded forms.
set(SV_FUZZ_LINK_CHECK OFF)
if(NOT SV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(SV_FUZZ_LINK_CHECK ON)
  add_custom_target(fuzz_targets)
endif()

function(sv_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "RUNS;LABEL" "SOURCES;DEPS;SEEDS;SEED_TARGETS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "sv_add_fuzz_target(${name}): no SOURCES")
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 2000)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL cpu)
  endif()
  set(seeds)
  foreach(seed ${ARG_SEEDS})
    if(NOT IS_ABSOLUTE "${seed}")
      set(seed "${CMAKE_CURRENT_SOURCE_DIR}/${seed}")
    endif()
    list(APPEND seeds "${seed}")
  endforeach()

  if(SV_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_include_directories(fuzz_${name} PRIVATE "${SV_FUZZ_DIR}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # libFuzzer writes what it finds into its first corpus directory: the seeds are copied into
    # one next to the executable, so the sources stay untouched.
    set(corpus "${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}.seeds")
    add_custom_target(fuzz_${name}_corpus
      COMMAND "${CMAKE_COMMAND}" -DOUT=${corpus} "-DSEEDS=${seeds}" -P "${SV_FUZZ_DIR}/collect_seeds.cmake"
      VERBATIM)
    if(ARG_SEED_TARGETS)
      add_dependencies(fuzz_${name}_corpus ${ARG_SEED_TARGETS})
    endif()
    add_dependencies(fuzz_${name} fuzz_${name}_corpus)
    return()
  endif()

  if(SV_FUZZ_LINK_CHECK)
    add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_include_directories(fuzz_${name} PRIVATE "${SV_FUZZ_DIR}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
  # A CPU-only build cannot run a target of the GPU: only its libFuzzer executable is built.
  if(SV_CPU_ONLY AND ARG_LABEL STREQUAL "gpu")
    return()
  endif()

  add_executable(fuzz_${name}_seeded ${ARG_SOURCES})
  target_link_libraries(fuzz_${name}_seeded PRIVATE ${ARG_DEPS} sv_fuzz_seeded_main)
  target_include_directories(fuzz_${name}_seeded PRIVATE "${SV_FUZZ_DIR}")
  if(ARG_SEED_TARGETS)
    add_dependencies(fuzz_${name}_seeded ${ARG_SEED_TARGETS})
  endif()
  if(SV_BUILD_TESTS)
    add_test(NAME fuzz_${name}_seeded COMMAND fuzz_${name}_seeded --runs ${ARG_RUNS} ${seeds})
    set_tests_properties(fuzz_${name}_seeded PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120)
    # The sanitizer pass builds the seeded run with the other CPU suites (target tests_cpu).
    sv_test_target(fuzz_${name}_seeded ${ARG_LABEL})
  endif()
endfunction()
