# tf_fuzz_target(name SOURCES ... LIBS ... CORPUS dir)
#
# A fuzz target source defines LLVMFuzzerTestOneInput. It is always built as a
# replay test that feeds every file of the corpus (and of the folder crashes/
# beside the fuzz target's CMakeLists.txt, where found inputs are kept)
# through the target, so that every input found once stays a regression test.
# With TF_FUZZ=ON and clang, a libFuzzer binary is built as well.
option(TF_FUZZ "Build libFuzzer binaries (needs clang)" OFF)

if(TF_FUZZ)
  # Instrument the libraries too, so the fuzzer sees coverage in the code it tests.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(tf_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  if(TF_BUILD_TESTS)
    add_test(NAME ${name}_replay
             COMMAND ${name}_replay ${F_CORPUS} ${CMAKE_CURRENT_SOURCE_DIR}/crashes)
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz-replay)
  endif()
  if(TF_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "TF_FUZZ needs clang")
    endif()
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
  endif()
endfunction()
