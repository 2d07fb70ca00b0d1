#!/usr/bin/env bash
# CI: the README's Slurm lines on a real cluster of this run's own: munge
# and a Slurm controller and node on this machine (their keys, ports,
# spool and state in a temporary folder; stopped by their pids). The two
# lines run word for word as the README gives them, from a folder laid out
# as the README's build (build/ and tools/ beside survey/), with nothing
# named rastersmith on the PATH, on a few tiles, one of them bad: the bad
# tile's task fails, naming the fault in its slurm-*.out, and every other
# result equals a conversion of the same tile on its own with the options
# the line passes through. Runs as root; leaves nothing behind.
#
#   .ci/slurm.sh [RASTERSMITH]      (default build/rastersmith)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. .ci/lib.sh
need_cmd /usr/sbin/slurmctld slurm-wlm
need_cmd /usr/sbin/munged munge
install_needed

exe=$(cd "$(dirname "${1:-build/rastersmith}")" && pwd)/$(basename "${1:-build/rastersmith}")
[ -x "$exe" ] || { echo "slurm.sh: no program at $exe" >&2; exit 2; }
lines=$(readme_block slurm)
[[ $lines == *"sbatch --array="*"tools/slurm_array.sh tiles.txt dem"* ]] ||
  { echo "slurm.sh: README.md gives no sbatch line after <!-- slurm:" >&2; exit 1; }
# The options the line passes through, for the conversions on their own.
options=${lines##*tools/slurm_array.sh tiles.txt dem}

start=$SECONDS
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/rastersmith-slurm.XXXXXX")")
export SLURM_CONF=$work/slurm.conf
pids=()
cleanup() {
  local pid
  if [ ${#pids[@]} -gt 1 ]; then
    scancel --full --quiet "--partition=ci" 2>/dev/null || true
    for _ in $(seq 30); do
      [ -z "$(squeue -h 2>/dev/null)" ] && break
      sleep 1
    done
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/data"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
host=$(hostname -s)
cat >"$SLURM_CONF" <<EOF
ClusterName=rastersmith-ci
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=600
SlurmdParameters=config_overrides
NodeName=rastersmith-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=8 RealMemory=8192 State=UNKNOWN
PartitionName=ci Nodes=rastersmith-node Default=YES MaxTime=30 State=UP
EOF

echo "== munge, slurmctld and slurmd on this machine"
/usr/sbin/munged -F --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/munge/munged.log" \
  2>>"$work/munge/munged.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.2; done
[ -S "$work/munge/socket" ] || { echo "slurm.sh: munged did not start" >&2; cat "$work/munge/munged.log" >&2; exit 1; }
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" 2>>"$work/slurmctld.log" &
pids+=($!)
/usr/sbin/slurmd -D -N rastersmith-node -f "$SLURM_CONF" 2>>"$work/slurmd.log" &
pids+=($!)
state=
for _ in $(seq 180); do
  state=$(sinfo -h -n rastersmith-node -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 1
done
[ "$state" = idle ] || { echo "slurm.sh: the node is not idle ($state)" >&2; cat "$work/slurmctld.log" "$work/slurmd.log" >&2; exit 1; }
echo "   $((SECONDS - start)) s"

cd "$work/data"
python3 "$top/.ci/survey_tiles.py" .
ln -s "$top/tools" tools
ln -s "$(dirname "$exe")" build
step=$SECONDS
echo "== the README's lines, submitted from the folder of the build:"
sed 's/^/   /' <<<"$lines"
env PATH=/usr/bin:/bin bash -euo pipefail -c "$lines" >"$work/sbatch.out"
job=$(awk '/^Submitted batch job/ {print $4}' "$work/sbatch.out")
[ -n "$job" ] || { echo "slurm.sh: sbatch gave no job" >&2; cat "$work/sbatch.out" >&2; exit 1; }
for _ in $(seq 300); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 1
done
[ -z "$(squeue -h -j "$job")" ] || { echo "slurm.sh: job $job did not end" >&2; squeue >&2; exit 1; }
echo "   $((SECONDS - step)) s"

echo "== each task's end"
tasks=$(scontrol -o show job "$job" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z]*\) .*ExitCode=\([0-9:]*\) .*/\1 \2 \3/p' | sort -n)
sed 's/^/   task /' <<<"$tasks"
want=$(printf '%s\n' "1 COMPLETED 0:0" "2 COMPLETED 0:0" "3 COMPLETED 0:0" "4 COMPLETED 0:0" "5 COMPLETED 0:0" \
  "6 COMPLETED 0:0" "7 FAILED 1:0")
[ "$tasks" = "$want" ] || { echo "slurm.sh: the tasks did not end as they should" >&2; cat slurm-*.out >&2; exit 1; }
grep -q 'tile06.xyz:2: ' "slurm-${job}_7.out" ||
  { echo "slurm.sh: the bad tile's task does not name its fault" >&2; cat "slurm-${job}_7.out" >&2; exit 1; }
[ ! -e dem/tile06_lidar_m4.raw ] || { echo "slurm.sh: something of the bad tile was left" >&2; exit 1; }

echo "== every result against the tile converted on its own, with$options"
mkdir ref
for tile in survey/tile0[0-5].xyz; do
  name=$(basename "$tile" .xyz)
  # shellcheck disable=SC2086  # the options are words
  "$exe" -q $options -o "ref/$name" "$tile"
  for ext in raw txt hdr; do
    cmp "ref/${name}_lidar_m4.$ext" "dem/${name}_lidar_m4.$ext"
  done
done
echo "== slurm.sh: the README's sbatch line gives the results of single runs, $((SECONDS - start)) s in all"
