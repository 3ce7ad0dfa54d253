#!/usr/bin/env bash
# Installs the Debian packages the way a user would and checks them, in a fresh minimal
# Debian 12 root made by the clean-room tool:
#   build the packages, check them with lintian and hardening-check and the service's unit
#   with systemd-analyze, apt-get install them, start the installed dsserver with its
#   configuration file as its service does (its own user and capability, no new privileges,
#   no systemd), add a user, call it with dscli, back it up, then purge the packages: no file
#   may stay outside the data folder.
#
#   scripts/install-check.sh           in a clean root, from the committed state (needs root)
#   scripts/install-check.sh --here    on this machine itself: it installs and purges packages
#   CLEAN_ROOM                         the clean-room tool (default: shared/tools/clean-room
#                                      beside the project's folder, else clean-room on PATH)
#   DS_JOBS                            parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != --here ]; then
  tool=${CLEAN_ROOM:-}
  if [ -z "$tool" ]; then
    tool=$root/../shared/tools/clean-room
    [ -x "$tool" ] || tool=$(command -v clean-room || true)
  fi
  [ -n "$tool" ] && [ -x "$tool" ] ||
    { echo "install-check: no clean-room tool beside the project or on PATH (set CLEAN_ROOM=/path/to/clean-room)" >&2; exit 2; }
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

say "checking the packages with Debian's tools"
apt-get install -y -qq --no-install-recommends lintian devscripts systemd >/tmp/apt-tools.log 2>&1 ||
  { cat /tmp/apt-tools.log; fail "installing lintian, devscripts and systemd"; }
# Errors and warnings fail the check; the informational tags are shown.
lintian --display-info --tag-display-limit 0 "${debs[@]}" | tee /tmp/lintian.txt
! grep -E '^[EW]: ' /tmp/lintian.txt || fail "lintian found errors or warnings"
extracted=$(mktemp -d)
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$extracted"
done
# Control-flow protection (IBT/SHSTK) is not in Debian 12's flags: its C runtime start
# files lack the marking, so no program linked there can carry it.
for program in dsserver dscli dsclient; do
  hardening-check --nocfprotection "$extracted/usr/bin/$program" || fail "hardening-check $program"
done
offline_unit=$extracted/lib/systemd/system/dsserver.service
systemd-analyze security --offline=true "$offline_unit" | tail -1 | tee /tmp/exposure.txt
exposure=$(sed -n 's/.*dsserver.service: \([0-9.]*\).*/\1/p' /tmp/exposure.txt)
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.5) }' || fail "the unit's exposure is $exposure, above 2.5"
rm -rf "$extracted"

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
# Every setting of the unit known and its program, user and manual page there.
systemd-analyze verify "$unit" 2>&1 | tee /tmp/verify.txt
[ ! -s /tmp/verify.txt ] || fail "systemd-analyze verify $unit"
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

# As the service, as far as it goes without systemd: its user, its umask, no new privileges
# and its one capability (a port below 1024), with its command line.
grep -qx 'NoNewPrivileges=yes' "$unit" || fail "the unit lets the server gain privileges"
[ "$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")" = CAP_NET_BIND_SERVICE ] || fail "the unit's capabilities"
sandbox=(setpriv --reuid=dsserver --regid=dsserver --init-groups --no-new-privs
  --bounding-set=-all,+net_bind_service --inh-caps=-all,+net_bind_service
  --ambient-caps=-all,+net_bind_service --)
as_service() {
  (umask "$unit_umask" && exec "${sandbox[@]}" "$@")
}
work=$(mktemp -d)
chmod 755 "$work"
printf 'check-password\n' >"$work/password"
chown dsserver "$work/password"
chmod 600 "$work/password"

say "adding a user"
as_service dsserver useradd --config "$conf" --user alice --role admin --password-file "$work/password"
# The machine's network is shared with whatever else runs on it: the first port below 1024
# from 211 on that nobody holds, so that the capability is what lets the server bind it.
server=
for port in 211 $(seq 600 1023); do
  say "starting: $exec_start --port $port (as $service_user)"
  # shellcheck disable=SC2086  # ExecStart is a command line
  (umask "$unit_umask" && exec "${sandbox[@]}" $exec_start --port "$port") >"$work/server.log" 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  for _ in $(seq 300); do
    grep -q "^listening on" "$work/server.log" && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^listening on" "$work/server.log" && break
  wait $server || true
  grep -qi "in use" "$work/server.log" || { cat "$work/server.log"; fail "dsserver ended"; }
  say "port $port is taken, trying the next"
done
grep "^listening on 127.0.0.1:$port\$" "$work/server.log" || { cat "$work/server.log"; fail "not listening on port $port"; }
[ "$(stat -c %U /proc/$server)" = dsserver ] || fail "the server does not run as dsserver"
grep -q '^NoNewPrivs:[[:space:]]*1' /proc/$server/status || fail "the server may gain privileges"

say "calling it with dscli"
export DSCLI_PASSWORD=check-password
dscli --host 127.0.0.1 --port "$port" --user alice call TDSServerMethods.GetServerDateTime | tee "$work/call.out"
[ -s "$work/call.out" ] || fail "no answer"
dscli --host 127.0.0.1 --port "$port" --user alice rows TDMMainServerModule DSPJob --csv >"$work/rows.out"
head -3 "$work/rows.out"
dscli --host 127.0.0.1 --port "$port" --user alice backup check.bak >"$work/backup.out"
tail -2 "$work/backup.out"
refused=$(DSCLI_PASSWORD=wrong dscli --host 127.0.0.1 --port "$port" --user alice call TDSServerMethods.GetServerDateTime 2>&1) &&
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
say "installing again over the kept store"
apt-get install -y -qq "${debs[@]}" >/tmp/apt-reinstall.log 2>&1 || { cat /tmp/apt-reinstall.log; fail "apt-get install again"; }
grep -q "found the store kept in /var/lib/dsserver" /tmp/apt-reinstall.log ||
  { cat /tmp/apt-reinstall.log; fail "the message after a re-install does not see the kept store"; }
apt-get purge -y -qq dsclient dsserver dscli >/dev/null 2>&1 || fail "apt-get purge after the re-install"
say "ok: lintian, hardening-check and systemd-analyze passed (exposure $exposure); installed, served as dsserver on port $port, purged leaving only /var/lib/dsserver"
