#!/usr/bin/env bash
# Cross-builds FFmpeg's libavcodec, libavutil, libswscale and libswresample for 32-bit Windows
# (i686-w64-mingw32) from the source of Debian's own ffmpeg package, as DLLs with their debug
# information in separate files, and prints the folder they were installed into (bin/, lib/,
# include/, lib/pkgconfig/).
#
# The result is cached by the source package's version and this script's configuration outside
# the clone: under /var/cache/zyxmovie, or $HOME/.cache/zyxmovie where /var/cache is not writable.
# The source comes through an apt configuration of our own (its own sources list, state and
# cache), with deb-src entries for the machine's own Debian sources; the machine's apt setup is
# left as it is.
#
# Usage: scripts/build_windows_ffmpeg.sh [JOBS]   (default: the number of processors)
set -euo pipefail

jobs=${1:-$(nproc)}
target=i686-w64-mingw32
# Our toolchain's SSE arithmetic (cmake/i686-mingw.cmake), but not its -mstackrealign: FFmpeg
# takes the stack as 16-byte aligned inside (its aligned_stack), and realigns it itself in the
# functions callers enter it by (attribute_align_arg). Realigning in every function, as GCC does
# for MinGW unless told the stack comes aligned, leaves too few registers for the inline assembly
# of H.264's and HEVC's CABAC.
arch_flags="-msse2 -mfpmath=sse -mincoming-stack-boundary=4"
# No MinGW runtime DLLs beside them, as with ours: libgcc, and the clock_gettime and nanosleep
# that libavutil finds in winpthread, linked in. zlib too (zlib_static_folder).
extra_libs="-l:libwinpthread.a"

# The engine's format table (platform/engine/video), and the sound formats the engine reads.
video_decoders=(h264 hevc mpeg4 mjpeg mjpegb png qtrle rpza smc cinepak h263 prores dvvideo
  mpeg1video mpeg2video rawvideo v210 v308 v408 v410 r210 r10k)
audio_decoders=(pcm_s8 pcm_s16be pcm_s16le pcm_s24be pcm_s24le pcm_s32be pcm_s32le pcm_f32be pcm_f32le
  pcm_f64be pcm_f64le pcm_u8 pcm_mulaw pcm_alaw adpcm_ima_qt aac mp3 mp2 amrnb qdm2 alac)
parsers=(h264 hevc mpeg4video mpegvideo mjpeg png h263 aac mpegaudio)

log() { echo "build_windows_ffmpeg: $*" >&2; }

install_missing_packages() {
    local packages=(dpkg-dev xz-utils make nasm gcc-mingw-w64-i686 binutils-mingw-w64-i686
        libz-mingw-w64-dev pkg-config)
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

configure_options() {
    local IFS=,
    echo --enable-cross-compile --arch=x86 --target-os=mingw32 --cross-prefix="$target-" \
        --cc="$target-gcc-posix" --x86asmexe=nasm --pkg-config=false \
        --enable-shared --disable-static \
        --disable-autodetect --disable-everything --disable-programs --disable-doc \
        --disable-avdevice --disable-avformat --disable-avfilter --disable-postproc \
        --disable-network --enable-w32threads --disable-pthreads --enable-zlib \
        --disable-stripping \
        --enable-swscale --enable-swresample \
        --enable-decoder="${video_decoders[*]},${audio_decoders[*]}" \
        --enable-parser="${parsers[*]}"
}

cache_root() {
    local root
    for root in /var/cache/zyxmovie "${XDG_CACHE_HOME:-$HOME/.cache}/zyxmovie"; do
        if mkdir -p "$root" 2>/dev/null && [ -w "$root" ]; then
            echo "$root"
            return
        fi
    done
    log "no writable cache folder"
    exit 1
}

# The version the machine's apt would give of the ffmpeg package: the Linux build's FFmpeg.
ffmpeg_version() {
    apt-cache policy ffmpeg | awk '/Candidate:/ { print $2 }'
}

# The machine's own Debian sources, as deb822 stanzas of deb-src entries: one-line .list files
# and .sources files alike, with their Signed-By kept. Only the suites of this release
# (bookworm, bookworm-updates, bookworm-security, ...), which are Debian's.
debian_source_stanzas() {
    local codename=$1 file
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    for file in "${files[@]}"; do
        case $file in
        *.sources) deb822_entries "$file" ;;
        *) one_line_entries "$file" ;;
        esac
    done | awk -v codename="$codename" -F'\t' '
        $2 == codename || index($2, codename "-") == 1 {
            key = $1 "\t" $2
            if (seen[key]++) next
            print "Types: deb-src"
            print "URIs: " $1
            print "Suites: " $2
            print "Components: " $3
            if ($4 != "") print "Signed-By: " $4
            print ""
        }'
}

# Tab-separated URI, suite, components, keyring for every deb entry of a one-line file.
one_line_entries() {
    awk '
        /^[ \t]*deb[ \t]/ {
            sub(/^[ \t]*deb[ \t]+/, "")
            keyring = ""
            if (match($0, /^\[[^]]*\][ \t]*/)) {
                options = substr($0, 2, RLENGTH - 2)
                $0 = substr($0, RLENGTH + 1)
                if (match(options, /signed-by=[^ \t\]]+/))
                    keyring = substr(options, RSTART + 10, RLENGTH - 10)
            }
            components = $3
            for (i = 4; i <= NF && $i !~ /^#/; i++) components = components " " $i
            printf "%s\t%s\t%s\t%s\n", $1, $2, components, keyring
        }' "$1"
}

# The same for every enabled stanza of a deb822 file whose types include deb.
deb822_entries() {
    awk '
        function flush(   u, s, nu, ns, uris, suites) {
            if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
                nu = split(uri_list, uris, " ")
                ns = split(suite_list, suites, " ")
                for (u = 1; u <= nu; u++)
                    for (s = 1; s <= ns; s++)
                        printf "%s\t%s\t%s\t%s\n", uris[u], suites[s], components, keyring
            }
            types = uri_list = suite_list = components = keyring = enabled = field = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (field == "components") components = components " " $0; next }
        {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            if (field == "types") types = value
            else if (field == "uris") uri_list = value
            else if (field == "suites") suite_list = value
            else if (field == "components") components = value
            else if (field == "signed-by") keyring = value
            else if (field == "enabled") enabled = value
        }
        END { flush() }' "$1"
}

# apt-get through a configuration of its own, rooted in $apt_dir.
own_apt() {
    apt-get -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache" \
        -o Dir::State::status=/var/lib/dpkg/status \
        -o APT::Sandbox::User="$(id -un)" -o Debug::NoLocking=1 "$@"
}

fetch_source() {
    local version=$1 codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
        "$apt_dir/cache/archives/partial"
    : >"$apt_dir/sources.list"
    debian_source_stanzas "$codename" >"$apt_dir/sources.list.d/debian-sources.sources"
    if [ ! -s "$apt_dir/sources.list.d/debian-sources.sources" ]; then
        log "no Debian $codename entries in /etc/apt/sources.list or sources.list.d"
        exit 1
    fi
    own_apt update -qq >&2
    (cd "$work" && own_apt source -qq "ffmpeg=$version" >&2)
}

zlib_static_folder() {
    # Only the archive, so that the linker does not take zlib1.dll's import library instead.
    mkdir -p "$work/zlib"
    ln -sf "/usr/$target/lib/libz.a" "$work/zlib/libz.a"
    echo "$work/zlib"
}

# Each DLL stripped, its debug information beside it in NAME.dll.debug, linked by name.
split_debug_information() {
    local dll
    for dll in "$1"/bin/*.dll; do
        "$target-objcopy" --only-keep-debug "$dll" "$dll.debug"
        "$target-objcopy" --strip-debug --strip-unneeded "$dll"
        "$target-objcopy" --add-gnu-debuglink="$dll.debug" "$dll"
    done
}

build() {
    local prefix=$1 version=$2 source zlib
    fetch_source "$version"
    source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n 1)
    [ -n "$source" ] || {
        log "apt-get source gave no ffmpeg folder"
        exit 1
    }
    zlib=$(zlib_static_folder)
    mkdir -p "$work/build"
    (
        cd "$work/build"
        # shellcheck disable=SC2046
        "$source/configure" --prefix="$prefix" $(configure_options) \
            --extra-cflags="$arch_flags" --extra-ldflags="-static-libgcc -L$zlib" \
            --extra-libs="$extra_libs" \
            >configure.log 2>&1 || {
            tail -n 30 configure.log ffbuild/config.log >&2
            exit 1
        }
        make -j"$jobs" >make.log 2>&1 || {
            tail -n 40 make.log >&2
            exit 1
        }
        make install >install.log 2>&1
    )
    split_debug_information "$prefix"
}

main() {
    install_missing_packages
    local version root key prefix
    version=$(ffmpeg_version)
    [ -n "$version" ] && [ "$version" != "(none)" ] || {
        log "apt knows no ffmpeg package"
        exit 1
    }
    root=$(cache_root)
    # A change of the options here is a new build, as is a new package version.
    key=$( (configure_options && echo "$arch_flags $extra_libs") | sha256sum | cut -c1-12)
    prefix="$root/ffmpeg-$target/${version#*:}-$key"
    exec 9>"$root/ffmpeg-$target.lock"
    flock 9
    if [ ! -f "$prefix/complete" ]; then
        log "building FFmpeg $version for $target with $jobs jobs into $prefix"
        rm -rf "$prefix"
        work=$(mktemp -d "$root/ffmpeg-work.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        build "$prefix" "$version"
        echo "$version" >"$prefix/complete"
    fi
    echo "$prefix"
}

main
