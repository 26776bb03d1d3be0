#!/usr/bin/env bash
# The tree on a fresh Debian 12 with apt, git and make alone, made by
# mmdebstrap from this machine's own package sources, in a root of its own:
#   1. as root, `make run ARGS=03-05-2024` sets itself up and prints the
#      three lines;
#   2. with the packages of the set-up's release and test groups (what the
#      README lists), `make test` as a user who is not root passes, its
#      skipped tests listed;
#   3. as root, `make test` installs everything else and passes.
# Each step's time is printed. Needs root, mmdebstrap and the network.
# Usage: tools/fresh-root-check.sh [WORK_DIR]   (make fresh-root-check)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work="${1:-/var/tmp/fastikal-fresh-root}"
if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null; then
    echo "fresh-root-check needs root and mmdebstrap (apt-get install mmdebstrap)"
    exit 1
fi
root="$work/root"
rm -rf "$work"
mkdir -p "$work"

step_start=$SECONDS
step() {
    echo "== $1 ($((SECONDS - step_start)) s since the start)"
}

step "making the root"
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && sources+=("$file")
done
mmdebstrap --quiet --variant=apt --include=git,make bookworm "$root" "${sources[@]}"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The tree as it is here, without its builds.
mkdir "$root/src"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/src" -xf -

# A command in the root with the kernel's file systems mounted, all of them
# gone with the mount namespace when it ends. It starts as from a fresh
# shell: run from `make fresh-root-check`, the outer make's variables would
# make the inner one a sub-make that names its directories.
in_root() {
    unshare --mount --propagation private -- sh -c '
        root="$1"; shift
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        exec chroot "$root" env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$@"' in_root "$root" "$@"
}

step "as root: make run ARGS=03-05-2024"
printf '%s\r\n' \
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII" \
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777" \
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)" >"$work/lines"
in_root sh -c 'cd /src && make run ARGS=03-05-2024' >"$work/run.out"
if ! cmp "$work/run.out" "$work/lines"; then
    echo "make run printed:"
    cat "$work/run.out"
    exit 1
fi
rm -rf "$root/src/build"

step "as a user, with the README's packages: make test"
packages=$("$source/tools/install-deps.sh" --table | awk '$3 == "release" || $3 == "test" { print $1 }')
in_root sh -c "apt-get -y -qq install $(echo $packages) >/dev/null"
in_root useradd --create-home user
cp -a "$root/src" "$root/home/user/src"
in_root chown -R user:user /home/user/src
in_root su user -c 'cd /home/user/src && make test'

step "as root: make test"
in_root sh -c 'cd /src && make test'
step "done"
rm -rf "$work"
