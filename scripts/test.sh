#!/usr/bin/env bash
# Build everything with ASan and UBSan, run the test suite, run the threaded tests under
# ThreadSanitizer, build every target in Release (the tree the benchmarks and outside checks
# use; optimisation brings warnings of its own), then run the fuzz corpora.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages

cmake -S "$TOP" -B "$TOP/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTULGO_SANITIZE=ON
cmake --build "$TOP/build-test" -j "$(jobs)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$TOP/build-test" && ctest --output-on-failure -j "$(jobs)" --timeout 600)

# ThreadSanitizer over the tests that start threads (the library's workers and scanning): only
# their binaries are built, only the tests labelled "threaded" run.
cmake -S "$TOP" -B "$TOP/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTULGO_TSAN=ON
cmake --build "$TOP/build-tsan" -j "$(jobs)" --target tulgo_threaded_tests
# Without address randomisation: kernels with more random bits than the sanitizer expects
# would otherwise stop it at start.
(cd "$TOP/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R ctest --output-on-failure -j "$(jobs)" --timeout 600 -L threaded)

# Build only: the tests ran in the sanitizer tree above.
cmake -S "$TOP" -B "$TOP/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$TOP/build-rel" -j "$(jobs)"

# Fuzz targets need clang's libFuzzer; run each over its committed corpus once.
CC=clang CXX=clang++ cmake -S "$TOP" -B "$TOP/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTULGO_FUZZ=ON
cmake --build "$TOP/build-fuzz" -j "$(jobs)" --target tulgo_fuzzers
shopt -s nullglob
for target in "$TOP"/build-fuzz/bin/fuzz_*; do
  name="$(basename "$target")"; name="${name#fuzz_}"
  corpus="$TOP/fuzz/corpus/$name"
  [ -d "$corpus" ] || { echo "no corpus for $name"; exit 1; }
  echo "fuzz corpus: $name"
  "$target" -runs=0 "$corpus" >/dev/null 2>"$TOP/build-fuzz/$name.log" || { cat "$TOP/build-fuzz/$name.log"; exit 1; }
done
echo "all tests passed"
