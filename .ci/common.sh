# The helpers CI's steps share, sourced by .ci/run and by each step (.ci/<step>): the top of the
# source tree as the working folder, the steps' logs, the cross-built architectures, Debian's
# distribution flags, the temporary folders and their removal however a script ends, the running
# of a step and of steps side by side, the archive's failures, and the packager's build of the
# source archive. Sourcing it defines and sets; it runs no check.
# shellcheck shell=bash
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit

# Each step's output goes to $log_dir/<step>.log.
log_dir=build/ci
mkdir -p "$log_dir"

# The Linux targets cross-built besides this machine's, by Debian architecture: those of the
# toolchain files cmake/linux-<architecture>.cmake (each with its preset linux-<architecture>),
# but for the part they share, cmake/linux-cross.cmake; each names its compiler's GNU type.
cross_architectures=()
cross_compilers=()
for toolchain in cmake/linux-*.cmake; do
    architecture=${toolchain#cmake/linux-}
    architecture=${architecture%.cmake}
    if [ "$architecture" != cross ]; then
        cross_architectures+=("$architecture")
        cross_compilers+=("g++-$(sed -n 's/^set(cross_triplet \(.*\))$/\1/p' "$toolchain")")
    fi
done

# The flags Debian and Ubuntu build their packages with for the architecture given first, all
# hardening on, and a stricter fortification, the stack clash protection and the control flow
# protection of the processor on top: Intel's CET on x86, pointer authentication and branch
# target identification on 64-bit ARM, none on the others (their compilers reject both flags).
# CMake reads CXXFLAGS and LDFLAGS, not CPPFLAGS, and only on a first configure (hence --fresh).
with_distribution_flags() (
    local architecture=$1
    shift
    eval "$(DEB_HOST_ARCH=$architecture DEB_BUILD_MAINT_OPTIONS=hardening=+all \
        dpkg-buildflags --export=sh)"
    # shellcheck disable=SC2153 # CPPFLAGS is set by the eval above
    CXXFLAGS="${CPPFLAGS/-D_FORTIFY_SOURCE=2/} $CXXFLAGS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3"
    CXXFLAGS="$CXXFLAGS -fstack-clash-protection"
    case $architecture in
        amd64 | i386) CXXFLAGS="$CXXFLAGS -fcf-protection" ;;
        arm64) CXXFLAGS="$CXXFLAGS -mbranch-protection=standard" ;;
    esac
    export CXXFLAGS LDFLAGS
    "$@"
)
# shellcheck disable=SC2034 # the distro steps' architecture
native_architecture=$(dpkg --print-architecture)

# Debian's kernel, which the Linux console's test boots: the linux-kernel step fetches it here,
# and the native workflows' test finds it through PYRAMID_LINUX_KERNEL.
export PYRAMID_LINUX_KERNEL=$PWD/build/linux-kernel

# Removes a folder that a step made, with the mounts it holds, deepest first.
remove_tree() {
    local tree=$1 mount
    if [ ! -e "$tree" ]; then return 0; fi
    awk -v tree="$tree/" 'index($2, tree) == 1 { print $2 }' /proc/self/mounts | sort -r |
        while read -r mount; do umount "$mount" || umount --lazy "$mount"; done
    # --one-file-system: never follow a mount that could not be undone into the host.
    rm -rf --one-file-system "$tree"
}

# What a step leaves in /tmp, each folder added as it is made: removed when the step ends, however
# it ends (by the trap below in a step's script, by time_step's in a job of a step).
temporary_roots=()
cleanup() {
    local root
    for root in "${temporary_roots[@]}"; do
        remove_tree "$root"
    done
    temporary_roots=()
}
trap cleanup EXIT

# Runs a step, named first, with its output in $log_dir/<name>.log, and says how long it took; the
# log is shown if it fails. The step (a script .ci/<step>, or a function for a job within a step)
# runs as a job of its own and is waited for, not run as the condition of the if: there bash would
# ignore set -e in everything a function runs.
time_step() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    # A step's own temporary folders are removed however it ends; the caller's are the caller's.
    # shellcheck disable=SC2030 # the job's own list, on purpose
    (temporary_roots=(); trap cleanup EXIT; "$@") >"$log_dir/$name.log" 2>&1 &
    if wait $!; then
        echo "=== $name took $((SECONDS - start)) s"
    else
        cat "$log_dir/$name.log"
        echo "=== $name FAILED after $((SECONDS - start)) s (log: $log_dir/$name.log)"
        return 1
    fi
}

# Runs the given commands (each one string, run by eval) side by side, at most $1 at once; fails
# if any failed, once all have ended, so that one failure hides no other result. It waits for its
# own commands only, never for a job that the caller started before.
side_by_side() {
    local jobs=$1 failed=0 command finished
    local -A running=()
    shift
    for command in "$@"; do
        if [ "${#running[@]}" -ge "$jobs" ]; then
            wait -n -p finished "${!running[@]}" || failed=1
            unset "running[$finished]"
        fi
        eval "$command" &
        running[$!]=1
    done
    while [ "${#running[@]}" -gt 0 ]; do
        wait -n -p finished "${!running[@]}" || failed=1
        unset "running[$finished]"
    done
    return "$failed"
}

# apt's own words for a failure of the archive, not of the project: a file it could not fetch, a
# hash mismatch, a Release file expired or not yet valid, a file its index lists but that is not
# served (404), a host it could not reach. "Unable to locate package" or a dependency conflict is
# the project's.
archive_failure='Failed to fetch|Hash Sum mismatch|File has unexpected size|is expired|is not valid yet'
archive_failure+='|Some index files failed to download|Unable to fetch some archives|404 +Not Found'
archive_failure+='|Temporary failure resolving|Could not connect to|Could not resolve'

# The given fields of cmake/debian/control.in, each with its continuation lines.
control_field() {
    local field
    for field in "$@"; do
        awk -v field="$field" 'index($0, field ":") == 1 { copying = 1; print; next }
            copying && /^ / { print; next } { copying = 0 }' cmake/debian/control.in
    done
}

# Extracts the source archive $1 into the folder $2 beside its .orig.tar.gz and gives it the
# plain debian/ folder a distribution would write (debhelper's CMake build system: a plain
# configure, none of the presets); prints the tree's path.
plain_debian_tree() {
    local source_archive=$1 work=$2 tree version
    tar -xzf "$source_archive" -C "$work"
    tree=$(echo "$work"/pyramid-*)
    version=${tree##*/pyramid-}
    cp "$source_archive" "$work/pyramid_$version.orig.tar.gz"
    mkdir -p "$tree/debian/source"
    echo "3.0 (quilt)" >"$tree/debian/source/format"
    cp "$tree/cmake/debian/copyright" "$tree/debian/copyright"
    # The fields that the project's own package has too come from its control file.
    {
        echo "Source: pyramid"
        control_field Section Priority Maintainer
        echo "Build-Depends: debhelper-compat (= 13), cmake (>= 3.25), libgtest-dev, mandoc"
        echo "Standards-Version: 4.6.2"
        echo "Rules-Requires-Root: no"
        echo
        echo "Package: pyramid"
        echo "Architecture: any"
        # shellcheck disable=SC2016 # the substitution variables are dpkg's, not the shell's
        echo 'Depends: ${shlibs:Depends}, ${misc:Depends}'
        control_field Description
    } >"$tree/debian/control"
    # The license is in debian/copyright, so not a file of its own (lintian: extra-license-file).
    printf '%s\n' '#!/usr/bin/make -f' 'export DEB_BUILD_MAINT_OPTIONS = hardening=+all' '%:' \
        $'\tdh $@ --buildsystem=cmake' 'execute_after_dh_auto_install:' \
        $'\trm debian/pyramid/usr/share/doc/pyramid/LICENSE' >"$tree/debian/rules"
    chmod +x "$tree/debian/rules"
    printf 'pyramid (%s-1) unstable; urgency=medium\n\n  * Built by CI.\n\n -- %s  %s\n' \
        "$version" "CI <ci@example.org>" "$(date -R)" >"$tree/debian/changelog"
    echo "$tree"
}

# dpkg-buildpackage in the tree $2 (a path inside the root $1, / for this machine), with its
# options after the log file $3, as a packager runs it: no network, no terminal. Its tests must
# have run and passed: a cross build with no emulator skips each test program whole, saying that
# it needs qemu, and ctest says that all passed. It must add no -Werror of its own.
packager_build() {
    local root=$1 tree=$2 log=$3
    shift 3
    # shellcheck disable=SC2016 # the script's arguments are those of the shell in the root
    unshare -n chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/sh -c 'cd "$1" && shift && exec setsid -w dpkg-buildpackage -us -uc "$@"' sh \
        "$tree" "$@" </dev/null >"$log" 2>&1 || { tail -100 "$log"; return 1; }
    if grep -E -e '-Werror( |$)' "$log"; then
        echo "the distribution build has -Werror"; return 1
    fi
    local passed skipped
    passed=$(grep -Ec 'Test +#[0-9]+: .* Passed' "$log" || true)
    skipped=$(grep -Ec 'Test +#[0-9]+: .*Skipped' "$log" || true)
    grep -E '^100% tests passed|tests failed' "$log"
    sed -n '/^The following tests did not run:/,/^[^[:space:]]/{/^\t/p}' "$log"
    echo "$passed tests ran and passed, $skipped were skipped"
    if [ "$passed" -eq 0 ] || ! grep -q '^100% tests passed' "$log" ||
        grep -E ' skipped: running .* needs qemu-' "$log"; then
        echo "the package's tests did not all run and pass"; return 1
    fi
}
