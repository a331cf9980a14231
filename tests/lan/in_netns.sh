#!/usr/bin/env bash
# Runs a LAN test in a network namespace of its own, where only the loopback is up and
# port 111 is always free for the test's own portmapper: nothing it does reaches the
# host's rpcbind or the host's networks, and a portmapper on the host does not stop it.
# The namespace also has a mount namespace with a /run of its own, where an rpcbind the
# test starts keeps its socket (/run/rpcbind.sock) away from the host's.
#   in_netns.sh COMMAND [ARG...]
# As root the namespaces are made directly; otherwise inside a user namespace in which
# the caller is root. Exits 77 (skipped), saying why, where they cannot be made; else
# with COMMAND's status. QV4200_IN_NETNS is set inside.
set -u
skip() { echo "SKIPPED: $*"; exit 77; }
[ $# -gt 0 ] || { echo "usage: in_netns.sh COMMAND [ARG...]"; exit 2; }

if [ -z "${QV4200_IN_NETNS:-}" ]; then
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  command -v ip >/dev/null || skip "ip (iproute2) is not installed"
  namespaces=(--net --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  if ! why=$(unshare "${namespaces[@]}" true 2>&1); then
    skip "no network namespace can be made here (unshare ${namespaces[*]}: ${why:-refused})"
  fi
  QV4200_IN_NETNS=1 exec unshare "${namespaces[@]}" bash "$0" "$@"
fi

# Inside: the loopback up (a new namespace has it down), and nothing else.
ip link set lo up || { echo "cannot bring the namespace's loopback up"; exit 1; }
if ip -o link show | grep -qv ': lo:'; then
  echo "the namespace has links other than the loopback:"; ip -o link show; exit 1
fi
mount -t tmpfs -o mode=0755 qv4200-lan-run /run || { echo "cannot give the namespace its own /run"; exit 1; }
exec "$@"
