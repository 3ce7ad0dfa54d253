#!/usr/bin/env bash
# Installs the Debian packages the way a user would and checks them, in a fresh minimal
# Debian 12 root (the clean-room tool beside the project, or $CLEAN_ROOM):
#   build the packages, apt-get install them, start the installed dsserver with its
#   configuration file as its service does (its own user, no systemd), add a user, call it
#   with dscli, back it up, then purge the packages: no file may stay outside the data folder.
#
#   scripts/install-check.sh           in a clean root, from the committed state (needs root)
#   scripts/install-check.sh --here    on this machine itself: it installs and purges packages
#   DS_JOBS                            parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != --here ]; then
  tool=${CLEAN_ROOM:-$root/../shared/tools/clean-room}
  [ -x "$tool" ] || { echo "install-check: no clean-room tool at $tool (set CLEAN_ROOM)" >&2; exit 2; }
  exec "$tool" --repo "$root" -- env DS_JOBS="${DS_JOBS:-}" ./scripts/install-check.sh --here
fi
[ "$(id -u)" = 0 ] || { echo "install-check: needs root (it installs packages)" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
say() { echo "install-check: $*"; }
fail() { echo "install-check: FAILED: $*" >&2; exit 1; }

say "building the packages"
./scripts/package.sh >/tmp/debs.txt
mapfile -t debs </tmp/debs.txt
for deb in "${debs[@]}"; do
  echo "=== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg -c "$deb"
done

# Everything on the machine before the packages come, to compare with after the purge.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /src -o -path /root -o -path /var/cache -o -path /var/log \
    -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/lib/dsserver \) -prune -o -print | sort
}
snapshot >/tmp/before.txt

say "installing"
apt-get install -y -qq "${debs[@]}" >/tmp/apt-install.log 2>&1 || { cat /tmp/apt-install.log; fail "apt-get install"; }
grep -A3 "dsserver is installed" /tmp/apt-install.log || true

unit=/lib/systemd/system/dsserver.service
conf=/etc/dsserver/dsserver.conf
[ -f "$unit" ] || fail "no unit $unit"
service_user=$(sed -n 's/^User=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
unit_umask=$(sed -n 's/^UMask=//p' "$unit")
[ "$service_user" = dsserver ] || fail "the unit runs as '$service_user'"
getent passwd dsserver >/dev/null || fail "no system user dsserver"
[ "$(stat -c '%U:%G %a' /var/lib/dsserver)" = "dsserver:dsserver 700" ] || fail "data folder: $(stat -c '%U:%G %a' /var/lib/dsserver)"
[ "$(stat -c '%U:%G %a' /var/lib/dsserver/backups)" = "dsserver:dsserver 700" ] || fail "backups folder"
[ "$(stat -c '%U:%G %a' "$conf")" = "root:dsserver 640" ] || fail "configuration file: $(stat -c '%U:%G %a' "$conf")"
for program in dsserver dscli dsclient; do
  "$program" --version | grep -qx "$program [0-9.]*" || fail "$program --version"
  "$program" --help | grep -q "usage: $program" || fail "$program --help"
done
[ -f /usr/share/applications/dsclient.desktop ] && [ -f /usr/share/icons/hicolor/scalable/apps/dsclient.svg ] ||
  fail "dsclient's desktop entry or icon"
for page in /usr/share/man/man1/dscli.1.gz /usr/share/man/man1/dsclient.1.gz /usr/share/man/man8/dsserver.8.gz; do
  gzip -t "$page" || fail "manual page $page"
done

# As the service: its user, its umask, its one capability (port 211), its command line.
as_service() {
  (umask "$unit_umask" && exec setpriv --reuid=dsserver --regid=dsserver --init-groups \
    --inh-caps=+net_bind_service --ambient-caps=+net_bind_service -- "$@")
}
work=$(mktemp -d)
chmod 755 "$work"
printf 'check-password\n' >"$work/password"
chown dsserver "$work/password"
chmod 600 "$work/password"

say "adding a user"
as_service dsserver useradd --config "$conf" --user alice --role admin --password-file "$work/password"
say "starting: $exec_start (as $service_user)"
# shellcheck disable=SC2086  # ExecStart is a command line
(umask "$unit_umask" && exec setpriv --reuid=dsserver --regid=dsserver --init-groups \
  --inh-caps=+net_bind_service --ambient-caps=+net_bind_service -- $exec_start) >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  grep -q "^listening on" "$work/server.log" && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log"; fail "dsserver ended"; }
  sleep 0.1
done
grep "^listening on 127.0.0.1:211" "$work/server.log" || { cat "$work/server.log"; fail "not listening on port 211"; }
[ "$(stat -c %U /proc/$server)" = dsserver ] || fail "the server does not run as dsserver"

say "calling it with dscli"
export DSCLI_PASSWORD=check-password
dscli --host 127.0.0.1 --user alice call TDSServerMethods.GetServerDateTime | tee "$work/call.out"
[ -s "$work/call.out" ] || fail "no answer"
dscli --host 127.0.0.1 --user alice rows TDMMainServerModule DSPJob --csv >"$work/rows.out"
head -3 "$work/rows.out"
dscli --host 127.0.0.1 --user alice backup check.bak >"$work/backup.out"
tail -2 "$work/backup.out"
refused=$(DSCLI_PASSWORD=wrong dscli --host 127.0.0.1 --user alice call TDSServerMethods.GetServerDateTime 2>&1) &&
  fail "a wrong password was accepted"
grep -q "Authentication failed" <<<"$refused" || fail "a wrong password: $refused"
unset DSCLI_PASSWORD
ls -la /var/lib/dsserver /var/lib/dsserver/backups
for f in /var/lib/dsserver/store.db /var/lib/dsserver/backups/*; do
  [ "$(stat -c '%U %a' "$f")" = "dsserver 600" ] || fail "$f is $(stat -c '%U %a' "$f")"
done
kill $server
wait $server || true
trap - EXIT

say "purging"
apt-get purge -y -qq dsclient dsserver dscli >/tmp/apt-purge.log 2>&1 || { cat /tmp/apt-purge.log; fail "apt-get purge"; }
apt-get autoremove --purge -y -qq >>/tmp/apt-purge.log 2>&1
grep "dsserver:" /tmp/apt-purge.log || true
snapshot >/tmp/after.txt
# The account tools keep backups of the files the system user was added to.
left=$(comm -13 /tmp/before.txt /tmp/after.txt | grep -vxE '/etc/(passwd|group|shadow|gshadow)-' || true)
gone=$(comm -23 /tmp/before.txt /tmp/after.txt || true)
[ -z "$left" ] || fail "files left after the purge:"$'\n'"$left"
[ -z "$gone" ] || fail "files gone after the purge:"$'\n'"$gone"
[ -f /var/lib/dsserver/store.db ] || fail "the purge removed the store"
say "ok: installed, served as dsserver on port 211, purged leaving only /var/lib/dsserver"
