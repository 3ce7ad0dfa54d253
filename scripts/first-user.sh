#!/usr/bin/env bash
# Adds the user "user", an admin, the first time a demo store is started, and never again.
#   scripts/first-user.sh DSSERVER MARKER-FOLDER STORE-OPTION STORE
# STORE-OPTION is --db (a SQLite file) or --store (a PostgreSQL URI). The password comes from
# the file DS_PASSWORD_FILE names, otherwise it is asked for on the terminal; it never
# appears on a command line.
set -euo pipefail
[ $# = 4 ] || { echo "usage: first-user.sh DSSERVER MARKER-FOLDER --db FILE|--store URI" >&2; exit 2; }
dsserver=$1 marker=$2/.user-added option=$3 store=$4
[ -f "$marker" ] && exit 0

if [ -n "${DS_PASSWORD_FILE:-}" ]; then
  "$dsserver" useradd "$option" "$store" --user user --role admin --password-file "$DS_PASSWORD_FILE"
else
  echo "First start: choose the password of the user \"user\" (it is stored only as a salted verifier)."
  read -r -s -p "Password: " pw; echo
  [ -n "$pw" ] || { echo "an empty password is not allowed" >&2; exit 1; }
  printf '%s\n' "$pw" | "$dsserver" useradd "$option" "$store" --user user --role admin
  unset pw
fi
touch "$marker"
