#!/usr/bin/env bash
# CI: the README's GNU parallel recipe over ssh, as on a real remote
# machine: an sshd of this run's own on 127.0.0.1 (a throwaway host key,
# user key and port; stopped by its pid), whose sessions start in the login
# folder with the program on their PATH. The recipe runs in a
# folder without dem/, word for word as the README gives it, on a few
# tiles, one of them bad: the bad tile fails in the job log, and every
# other result equals a conversion of the same tile on its own. Runs as
# root (sshd), and leaves nothing behind.
#
#   .ci/parallel_ssh.sh [RASTERSMITH]      (default build/rastersmith)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. .ci/lib.sh
need_cmd parallel parallel
need_cmd /usr/sbin/sshd openssh-server
need_cmd ssh openssh-client
install_needed

exe=$(cd "$(dirname "${1:-build/rastersmith}")" && pwd)/$(basename "${1:-build/rastersmith}")
[ -x "$exe" ] || { echo "parallel_ssh.sh: no program at $exe" >&2; exit 2; }
recipe=$(readme_block parallel)
[[ $recipe == *"parallel --sshloginfile nodes.txt"* ]] ||
  { echo "parallel_ssh.sh: README.md gives no GNU parallel recipe after <!-- parallel:" >&2; exit 1; }

start=$SECONDS
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/rastersmith-ssh.XXXXXX")")
sshd_pid=
made_privsep=
cleanup() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  [ -z "$made_privsep" ] || rmdir /run/sshd 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$work/bin" "$work/home" "$work/ref" "$work/parallel-home" "$work/data"
ln -s "$exe" "$work/bin/rastersmith"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
SetEnv PATH=$work/bin:/usr/local/bin:/usr/bin:/bin HOME=$work/home
EOF
cat >"$work/ssh_config" <<EOF
Host rastersmith-node
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
EOF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
# sshd's privilege separation folder, when the system has none yet.
if [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd
  made_privsep=1
fi

echo "== sshd on 127.0.0.1:$port"
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
export PARALLEL_SSH="ssh -F $work/ssh_config" PARALLEL_HOME="$work/parallel-home"
touch "$PARALLEL_HOME/will-cite"
for _ in $(seq 50); do
  $PARALLEL_SSH rastersmith-node true 2>/dev/null && break
  kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log" >&2; exit 1; }
  sleep 0.2
done
# A session starts in the login folder, never in this run's data folder.
login=$($PARALLEL_SSH rastersmith-node pwd)
found=$($PARALLEL_SSH rastersmith-node command -v rastersmith)
[ "$found" = "$work/bin/rastersmith" ] && [ -n "$login" ] && [ "$login" != "$work/data" ] ||
  { echo "parallel_ssh.sh: the ssh session is not as meant: $login, $found" >&2; cat "$work/sshd.log" >&2; exit 1; }
echo "   $((SECONDS - start)) s"

cd "$work/data"
python3 "$top/.ci/survey_tiles.py" .
echo "rastersmith-node" >nodes.txt
step=$SECONDS
echo "== the README's recipe over ssh, in a folder without dem/, with a bad tile:"
echo "   $recipe"
if bash -c "$recipe" 2>"$work/recipe.err"; then
  echo "parallel_ssh.sh: a batch with a bad tile succeeded" >&2
  exit 1
fi
echo "   $((SECONDS - step)) s"
failed=$(awk -F'\t' 'NR > 1 && $7 != 0 {print $NF}' convert.log)
[ "$failed" = 'rastersmith -q -j 4 --skip-existing --out-dir dem survey/tile06.xyz' ] ||
  { echo "parallel_ssh.sh: the job log does not show the bad tile alone failing" >&2; cat convert.log "$work/recipe.err" >&2; exit 1; }
[ "$(awk -F'\t' 'NR > 1 && $7 == 0' convert.log | wc -l)" -eq 6 ] ||
  { echo "parallel_ssh.sh: the six good tiles did not all succeed" >&2; cat convert.log "$work/recipe.err" >&2; exit 1; }
grep -q 'tile06.xyz:2: ' "$work/recipe.err" ||
  { echo "parallel_ssh.sh: the bad tile's reason is not on standard error" >&2; cat "$work/recipe.err" >&2; exit 1; }
awk -F'\t' 'NR > 1 {print $2}' convert.log | sort -u | grep -qx rastersmith-node ||
  { echo "parallel_ssh.sh: the jobs did not run over ssh" >&2; cat convert.log >&2; exit 1; }
[ ! -e dem/tile06_lidar_m4.raw ] || { echo "parallel_ssh.sh: something of the bad tile was left" >&2; exit 1; }

echo "== every result against the tile converted on its own"
for tile in survey/tile0[0-5].xyz; do
  name=$(basename "$tile" .xyz)
  "$exe" -q -o "$work/ref/$name" "$tile"
  for ext in raw txt hdr; do
    cmp "$work/ref/${name}_lidar_m4.$ext" "dem/${name}_lidar_m4.$ext"
  done
done
echo "== parallel_ssh.sh: the README's recipe over ssh gives the results of single runs, $((SECONDS - start)) s in all"
