# Sourced by the demo and the test command: finds the CLAP's sources,
# clap-juce-extensions (with CLAP and clap-helpers) and clap-info, in
# ZUNK_CLAP_EXTENSIONS_SOURCE / ZUNK_CLAP_INFO_SOURCE or as the archives beside
# this repository (unpacked into the build folder, never into the sources).
# Sets clap_source and clap_info_source (empty when there are none) and
# clap_options, the CMake option that builds the CLAP.
clap_third_party="$(dirname "$root")/shared/third_party"

clap_unpacked() { # <archive> <folder name>: prints the unpacked tree, if any
    local archive="$clap_third_party/$1" tree="$root/build-third-party/$2"
    [ -f "$archive" ] || return 0
    if [ ! -f "$tree/.unpacked" ]; then
        rm -rf "$tree"
        mkdir -p "$root/build-third-party"
        tar -xzf "$archive" -C "$root/build-third-party"
        touch "$tree/.unpacked"
    fi
    echo "$tree"
}

clap_source="${ZUNK_CLAP_EXTENSIONS_SOURCE:-$(clap_unpacked clap-juce-extensions-51a9359.tar.gz clap-juce-extensions)}"
clap_info_source="${ZUNK_CLAP_INFO_SOURCE:-$(clap_unpacked clap-info-04c932f.tar.gz clap-info)}"

clap_options() {
    [ -n "$clap_source" ] && echo "-DZUNK_CLAP_EXTENSIONS_SOURCE=$clap_source"
    return 0
}
