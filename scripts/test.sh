#!/usr/bin/env bash
# Build everything with ASan and UBSan, run the test suite, run the threaded tests under
# ThreadSanitizer, then build the client in Release (what scripts/run.sh builds; optimisation
# brings warnings of its own). The fuzz corpora run among the tests (FuzzCorpus.*); fuzzing
# itself is a clang build (clang, libclang-rt-14-dev): -DTULGO_FUZZ=ON, target tulgo_fuzzers.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages

cmake -S "$TOP" -B "$TOP/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTULGO_SANITIZE=ON
cmake --build "$TOP/build-test" -j "$(jobs)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests wait on sockets and timers rather than compute: on a small machine run more of
# them than there are cores.
ctest_jobs=$(( $(jobs) < 4 ? 4 : $(jobs) ))
(cd "$TOP/build-test" && ctest --output-on-failure -j "$ctest_jobs" --timeout 600)

# ThreadSanitizer over the tests that start threads (the library's workers and scanning): only
# their binaries are built, only the tests labelled "threaded" run.
cmake -S "$TOP" -B "$TOP/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTULGO_TSAN=ON
cmake --build "$TOP/build-tsan" -j "$(jobs)" --target tulgo_threaded_tests
# Without address randomisation: kernels with more random bits than the sanitizer expects
# would otherwise stop it at start.
(cd "$TOP/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R ctest --output-on-failure -j "$ctest_jobs" --timeout 600 -L threaded)

# Build only the programs: the tests ran, and the benchmarks were compiled, in the sanitizer tree.
cmake -S "$TOP" -B "$TOP/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$TOP/build-rel" -j "$(jobs)" --target tulgo tulgo-cachehost tulgo-testserver

echo "all tests passed"
