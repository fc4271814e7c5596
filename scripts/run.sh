#!/usr/bin/env bash
# Build the client in Release and start it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
cmake -S "$TOP" -B "$TOP/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$TOP/build-rel" -j "$(jobs)" --target tulgo
exec "$TOP/build-rel/bin/tulgo" "$@"
