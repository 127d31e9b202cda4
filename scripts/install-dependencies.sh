#!/usr/bin/env bash
# Installs the Debian 12 packages that building, rendering and testing need.
# Runs apt-get as root (through sudo when started as another user).
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache
    # the sanitized test builds and the fuzzers: clang and its sanitizer runtimes
    clang libclang-rt-14-dev
    # JUCE (modules, CMake package, juceaide; pulls in the -dev packages it needs)
    juce-modules-source
    # the renderer's loudness and true-peak measurement (--analyze)
    libebur128-dev
    # compressed audio in and out (decoders, encoders, resampler), and ffprobe for the tests
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
    # tests and benchmark
    libgtest-dev libbenchmark-dev
    # real-host tests: lilv host, lv2info, WAV files for the LV2 host
    liblilv-dev lilv-utils lv2-dev libsndfile1-dev
    # editor: the face built in for "Helvetica", and the Standalone under a virtual display
    fonts-liberation2 xvfb xauth imagemagick x11-utils
    # a decimal-comma locale for the settings-document test
    locales
    # the Debian package: its dependencies (dpkg-shlibdeps, file), its checks
    dpkg-dev file lintian desktop-file-utils man-db
)

# shellcheck source=apt-install-missing.sh
source "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing "${packages[@]}"

# The settings document must not depend on the host's locale; the test that
# proves it needs a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8; the locale test will be skipped"
fi
