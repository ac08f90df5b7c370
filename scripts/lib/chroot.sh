# Fresh Debian systems in a folder, for the checks that prove QUILLO on a
# release or an architecture other than the machine's own. Sourced by
# scripts/check-debian and scripts/check-arm64; needs root.
#
#   chroot_make DIR SUITE      debootstrap a minimal SUITE into DIR (removing an older one)
#   chroot_enter DIR           mount what programs inside need (/proc, /dev, /dev/pts, /dev/shm)
#   chroot_run DIR COMMAND...  run COMMAND inside, as root, with a plain environment
#   chroot_leave DIR           unmount them again
#   chroot_remove DIR          unmount, then remove DIR without ever crossing into a mount
#
# The system is made from the machine's own Debian mirror with the minimal
# package set (--variant=minbase); apt installs no recommended packages and
# fetches no translations, so each check installs only what it runs. Nothing
# else is left out (documentation neither): the tests see a Debian as it is.

# The Debian mirror this machine's apt uses (deb822 .sources or the one-line
# form), else Debian's own.
chroot_mirror() {
  local uri
  uri="$(awk 'tolower($1) == "uris:" && $2 ~ /^https?:\/\// && $2 !~ /security/ { print $2; exit }' \
             /etc/apt/sources.list.d/*.sources 2> /dev/null || true)"
  if [ -z "$uri" ]; then
    uri="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:\/\//) { if ($i !~ /security/) print $i; break } }' \
               /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null | head -1 || true)"
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

# The host programs the checks use, installed when missing.
chroot_host_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing on this machine: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

chroot_make() {
  local dir="$1" suite="$2" mirror
  mirror="$(chroot_mirror)"
  chroot_remove "$dir"
  mkdir -p "$dir"
  echo "Making a minimal Debian $suite in $dir from $mirror"
  if ! debootstrap --variant=minbase "$suite" "$dir" "$mirror" > "$dir.debootstrap.log" 2>&1; then
    tail -20 "$dir.debootstrap.log" >&2
    echo "debootstrap of $suite failed (whole log: $dir.debootstrap.log)" >&2
    return 1
  fi
  cat > "$dir/etc/apt/apt.conf.d/01-lean" << 'EOF'
APT::Install-Recommends "false";
APT::Install-Suggests "false";
Acquire::Languages "none";
EOF
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$dir/etc/hosts"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2> /dev/null || true
}

# The mounts below DIR, deepest first.
chroot_mounts() {
  local dir
  dir="$(realpath -m "$1")"
  awk -v top="$dir" '$5 == top || index($5, top "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

chroot_enter() {
  local dir="$1"
  chroot_leave "$dir"
  # Its root a mount of its own, as a system's is (a test may make its mounts
  # private to a namespace of its own, which needs one).
  mount --bind "$dir" "$dir"
  mount -t proc proc "$dir/proc"
  # A /dev of its own with the usual nodes, the machine's ptys (so a terminal
  # handed in from outside is the same device inside) and its own /dev/shm.
  mount -t tmpfs -o mode=0755,size=64k dev "$dir/dev"
  mknod -m 0666 "$dir/dev/null" c 1 3
  mknod -m 0666 "$dir/dev/zero" c 1 5
  mknod -m 0666 "$dir/dev/full" c 1 7
  mknod -m 0666 "$dir/dev/random" c 1 8
  mknod -m 0666 "$dir/dev/urandom" c 1 9
  mknod -m 0666 "$dir/dev/tty" c 5 0
  mknod -m 0666 "$dir/dev/ptmx" c 5 2
  ln -s /proc/self/fd "$dir/dev/fd"
  ln -s /proc/self/fd/0 "$dir/dev/stdin"
  ln -s /proc/self/fd/1 "$dir/dev/stdout"
  ln -s /proc/self/fd/2 "$dir/dev/stderr"
  mkdir "$dir/dev/pts" "$dir/dev/shm"
  mount --bind /dev/pts "$dir/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
}

chroot_leave() {
  local mount
  while read -r mount; do
    [ -n "$mount" ] && umount "$mount"
  done < <(chroot_mounts "$1")
}

chroot_run() {
  local dir="$1"
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" DEBIAN_FRONTEND=noninteractive \
      ${QUILLO_TEST_APT_INSTALL:+QUILLO_TEST_APT_INSTALL="$QUILLO_TEST_APT_INSTALL"} "$@"
}

chroot_remove() {
  local dir="$1"
  [ -e "$dir" ] || return 0
  chroot_leave "$dir"
  if [ -n "$(chroot_mounts "$dir")" ]; then
    echo "still mounted below $dir, not removed:" >&2
    chroot_mounts "$dir" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir" "$dir.debootstrap.log"
}
