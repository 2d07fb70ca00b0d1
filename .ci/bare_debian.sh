#!/usr/bin/env bash
# CI: the README's set-up as a new user meets it, on a bare Debian 12 (a
# debootstrap --variant=minbase bookworm chroot, from the mirror this
# machine's apt uses): its prerequisites line and its build-and-test
# command, then its install lines (cmake --install, cpack -G DEB), all
# taken from the README itself (the blocks after its comments
# "<!-- set-up:" and "<!-- install:"). The .deb must declare what it
# depends on. Runs as root; leaves no chroot, mount or process behind.
#
#   .ci/bare_debian.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. .ci/lib.sh
need_cmd debootstrap debootstrap
need_cmd git git
install_needed

setup=$(readme_block set-up)
install=$(readme_block install)
[ "$(printf '%s\n' "$setup" | wc -l)" -eq 2 ] && [[ $setup == *apt-get* ]] ||
  { echo "bare_debian.sh: README.md gives no set-up block of two lines after <!-- set-up:" >&2; exit 1; }
[[ $install == *"cpack -G DEB"* ]] ||
  { echo "bare_debian.sh: README.md gives no install block with cpack -G DEB after <!-- install:" >&2; exit 1; }

# The mirror of this machine's Debian 12 packages, as apt knows it.
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
  awk '$1 == "bookworm" {print $2; exit}')
mirror=${mirror:-http://deb.debian.org/debian/}

work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/rastersmith-bare.XXXXXX")")
root=$work/root
cleanup() {
  local pid
  # Processes still running in the chroot (ours: nothing else runs there).
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null || true
  done
  for m in dev/shm dev/pts sys proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
  if findmnt -rn -o TARGET | grep -qF "$root/"; then
    echo "bare_debian.sh: mounts left under $root, not removing it" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start=$SECONDS
echo "== debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase --make-tarball="$work/bookworm.tgz" bookworm "$work/download" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; exit 1; }
debootstrap --variant=minbase --unpack-tarball="$work/bookworm.tgz" bookworm "$root" "$mirror" >>"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; exit 1; }
rm -rf "$work/download" "$work/bookworm.tgz"
echo "   $((SECONDS - start)) s"

mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The checkout's files, as a clone has them.
mkdir -p "$root/root/rastersmith"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$root/root/rastersmith"

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euo pipefail -c "cd /root/rastersmith && $1" </dev/null
}

step=$SECONDS
echo "== the README's set-up, in the chroot:"
sed 's/^/   /' <<<"$setup"
in_chroot "$setup" >"$work/setup.log" 2>&1 || { tail -60 "$work/setup.log" >&2; exit 1; }
grep -E '^[0-9]+% tests passed' "$work/setup.log" | sed 's/^/   /'
echo "   $((SECONDS - step)) s"

echo "== cpack -G DEB without file and dpkg-dev refuses to make a .deb without Depends"
if in_chroot "cd build && cpack -G DEB" >"$work/cpack.log" 2>&1 ||
  ! tr -s ' \n' '  ' <"$work/cpack.log" | grep -q "apt-get install -y --no-install-recommends file dpkg-dev"; then
  echo "bare_debian.sh: cpack -G DEB did not refuse, naming file and dpkg-dev:" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi
ls "$root/root/rastersmith/build/"*.deb >/dev/null 2>&1 && { echo "bare_debian.sh: cpack left a .deb without Depends" >&2; exit 1; }

step=$SECONDS
echo "== the README's install lines, in the chroot:"
sed 's/^/   /' <<<"$install"
in_chroot "$install" >"$work/install.log" 2>&1 || { tail -60 "$work/install.log" >&2; exit 1; }
deb=$(cd "$root/root/rastersmith/build" && ls ./*.deb)
depends=$(in_chroot "dpkg-deb --field build/$deb Depends")
echo "   $deb depends on: $depends"
[[ $depends == *libc6* && $depends == *libgdal* ]] ||
  { echo "bare_debian.sh: $deb does not declare its dependencies (Depends: $depends)" >&2; exit 1; }
echo "== the installed program, with its GDAL module"
in_chroot "cd /tmp && rastersmith -q --unit cm --format GTiff -o sample /root/rastersmith/demo/images/sample/tile01.xyz && gdalinfo sample_lidar_m4.tif >/dev/null"
echo "   $((SECONDS - step)) s"
echo "== bare_debian.sh: the README's set-up and install work on a bare Debian 12, $((SECONDS - start)) s in all"
