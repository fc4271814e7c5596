# Helpers shared by every folder: one library per folder, one test executable per test folder.
set(TULGO_WARNINGS -Wall -Wextra -Werror)
# g++ 12 with optimisation reports -Wrestrict and -Wstringop-overflow inside std::string's own
# inlined copies (replace, insert, operator+) where source and target cannot overlap or overrun,
# and -Warray-bounds inside std::vector's inlined insert and resize of a vector whose size it
# cannot follow: known false positives of that compiler. They stay warnings there, so that the Release build of every
# target passes; the sanitizer build and clang still catch real out-of-bounds accesses.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TULGO_WARNINGS -Wno-error=restrict -Wno-error=array-bounds
       -Wno-error=stringop-overflow)
endif()

# tulgo_folder_library(<name> [QT] [DEPS libs...])
# Builds every .cpp of the current folder (not of sub-folders) into library <name>.
function(tulgo_folder_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TULGO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_QT)
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(TULGO_UNITY)
    # A build on two cores spends most of its time parsing the same headers again; names in a
    # file's anonymous namespace must then differ from those of the other files of its folder.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tulgo_unity_tests(<target>): a test program's files compiled in batches (TULGO_UNITY_TESTS);
# the headers they share are parsed once a batch.
function(tulgo_unity_tests target)
  if(TULGO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A fixture in a file's anonymous namespace is one of the batch's included files there,
    # which the subobject-linkage check takes for a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tulgo_folder_tests(<folder> [QT] [ONE_PROCESS] DEPS libs...)
# Builds every .cpp of the current folder into test_<folder> and registers it with ctest: as one
# entry that runs the whole program in one process (ONE_PROCESS: unit tests, where starting a
# process per test cost more than the tests), else one entry per test.
function(tulgo_folder_tests folder)
  cmake_parse_arguments(ARG "QT;ONE_PROCESS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(TULGO_TSAN)
    # Only the files holding threaded suites, and the helpers without tests they may use: the
    # ThreadSanitizer build compiles nothing else. A folder without threaded suites keeps its
    # target for the folder's own settings; nothing builds it.
    string(REPLACE "*" "" suites "${TULGO_THREADED_TESTS}")
    string(REPLACE ":" "|" suites "${suites}")
    set(kept)
    set(found OFF)
    foreach(src IN LISTS srcs)
      file(STRINGS ${src} threaded REGEX "^(TEST|TEST_F|TEST_P)\\((${suites})")
      file(STRINGS ${src} any REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      if(threaded)
        set(found ON)
      endif()
      if(threaded OR NOT any)
        list(APPEND kept ${src})
      endif()
    endforeach()
    if(found)
      set(srcs ${kept})
    endif()
  endif()
  if(NOT srcs)
    return()
  endif()
  set(name test_${folder})
  add_executable(${name} ${srcs})
  tulgo_unity_tests(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TULGO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tulgo_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    # The headers nearly every test includes, parsed once per test program (a build on two
    # cores spends most of its time on the tests). Qt's headers cost more to precompile than
    # the few window tests of a program save.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <algorithm> <chrono> <filesystem>
                              <functional> <map> <memory> <optional> <set> <string> <thread>
                              <vector>)
  endif()
  target_compile_definitions(${name} PRIVATE
    TULGO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TULGO_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(ARG_ONE_PROCESS)
    if(NOT TULGO_TSAN)
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    elseif(found)
      add_test(NAME ${name} COMMAND ${name} --gtest_filter=${TULGO_THREADED_TESTS})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                           LABELS threaded)
    endif()
    return()
  endif()
  include(GoogleTest)
  if(TULGO_TSAN)
    # The ThreadSanitizer build runs only the tests of code that starts threads (see
    # TULGO_THREADED_TESTS in tests/CMakeLists.txt).
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${TULGO_THREADED_TESTS}"
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS threaded)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# tulgo_benchmark(<name> <source> DEPS libs...)
function(tulgo_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(bench_${name} PRIVATE ${TULGO_WARNINGS})
  # The benchmarks share the tests' fixtures rather than copies of them.
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} tulgo_testsupport benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tulgo_fuzzer(<name> <source> DEPS libs...): a libFuzzer target fuzz_<name>.
function(tulgo_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_${name} PRIVATE ${TULGO_WARNINGS})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(tulgo_fuzzers fuzz_${name})
endfunction()

# tulgo_embed_file(<target> <input> <symbol>): compiles a file's bytes into <target>
# as `extern const unsigned char <symbol>[]; extern const unsigned long <symbol>_size;`.
function(tulgo_embed_file target input symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
