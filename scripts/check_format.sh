#!/usr/bin/env bash
# Every tracked C++ file must be as clang-format leaves it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
cd "$TOP"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
echo "format: every C++ file as clang-format leaves it"
