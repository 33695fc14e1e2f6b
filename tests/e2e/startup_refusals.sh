#!/usr/bin/env bash
# Start-up refusals under Xvfb: a newer database (four-language box, OK, status 0), an
# unreadable one ("DB 초기화 실패: …", status 1), and a second launch while one runs (status 0).
# Usage: tests/e2e/startup_refusals.sh <path-to-quillet>
set -u
bin=$(realpath "${1:?usage: $0 <path-to-quillet>}")
here=$(cd "$(dirname "$0")" && pwd)
s=$(mktemp -d); mkdir -p $s/{home,data,config,cache,run}; chmod 700 $s/run
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>$s/display >/dev/null 2>&1 & XV=$!
for _ in $(seq 100); do [ -s $s/display ] && break; sleep 0.05; done
export DISPLAY=":$(cat $s/display)" HOME=$s/home XDG_DATA_HOME=$s/data XDG_CONFIG_HOME=$s/config XDG_CACHE_HOME=$s/cache XDG_RUNTIME_DIR=$s/run GDK_BACKEND=x11 NO_AT_BRIDGE=1
mkdir -p $s/data/dev.vantorel.quillet
sqlite3 $s/data/dev.vantorel.quillet/quillet.db "CREATE TABLE _quillet_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, checksum BLOB NOT NULL, execution_time BIGINT NOT NULL); INSERT INTO _quillet_migrations VALUES (99,'future',CURRENT_TIMESTAMP,1,x'00',0);"
echo "== newer database"
dbus-run-session -- $bin > $s/out1 2> $s/err1 & P=$!
sleep 4
import -window root ${QUILLET_E2E_OUT:-/tmp}/newer_data_box.png
python3 $here/xkeys.py
wait $P; echo "status $?"; cat $s/err1 | head -5
echo "== broken database"
rm -f $s/data/dev.vantorel.quillet/quillet.db*; echo "not a database at all, just some bytes to fail the open" > $s/data/dev.vantorel.quillet/quillet.db
dbus-run-session -- $bin > $s/out2 2> $s/err2; echo "status $?"; grep -a 'DB' $s/err2 | head -3
echo "== running + second launch"
rm -f $s/data/dev.vantorel.quillet/quillet.db*
dbus-run-session -- bash -c "
  $bin > $s/out3 2> $s/err3 & P=\$!
  sleep 6
  $bin > $s/out4 2> $s/err4; echo \"second status \$?\"
  sleep 1
  import -window root ${QUILLET_E2E_OUT:-/tmp}/after_second_launch.png
  kill \$P; wait \$P 2>/dev/null
  echo first stderr:; head -20 $s/err3; echo second stderr:; head -5 $s/err4
"
kill $XV
rm -rf $s
