#!/usr/bin/env bash
# A survey on a Slurm cluster: one array task a tile. Every node must see
# the same paths (a shared file system). List the point files, one a line,
# then submit from the folder of the build, one task per line; the options
# after the output folder are given to every conversion:
#
#   ls survey/*.xyz > tiles.txt
#   sbatch --array=1-$(wc -l < tiles.txt)%64 tools/slurm_array.sh tiles.txt dem --unit cm
#
# The program is $RASTERSMITH when set, else rastersmith on the PATH (once
# installed: cmake --install build), else build/rastersmith in the folder
# the job was submitted from (the build of the README).
# %64 runs at most 64 tasks at once. A task that fails ends with status 1
# (its reason is in its slurm-*.out); submitting the same array again
# converts only what is not complete and up to date (--skip-existing).
# The task's threads are its CPUs (-j), unless the options set -j.
#SBATCH --job-name=rastersmith
#SBATCH --cpus-per-task=8
#SBATCH --mem=4G
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

usage="usage: sbatch --array=1-N tools/slurm_array.sh TILES.txt OUT_DIR [OPTION...]"
list=${1:?$usage}
out=${2:?$usage}
shift 2
task=${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task}

if [ -n "${RASTERSMITH:-}" ]; then
  exe=$RASTERSMITH
elif command -v rastersmith >/dev/null; then
  exe=rastersmith
elif [ -x "${SLURM_SUBMIT_DIR:-.}/build/rastersmith" ]; then
  exe=${SLURM_SUBMIT_DIR:-.}/build/rastersmith
else
  echo "slurm_array.sh: no rastersmith on $(hostname): not on the PATH nor at ${SLURM_SUBMIT_DIR:-.}/build/rastersmith;" \
    "install it (cmake --install build) or set RASTERSMITH to its path" >&2
  exit 2
fi

threads=(-j "${SLURM_CPUS_PER_TASK:-1}")
for arg in "$@"; do
  case $arg in
    -j | -j* | --threads | --threads=*) threads=() ;;
  esac
done

tile=$(sed -n "${task}p" "$list")
[ -n "$tile" ] || { echo "slurm_array.sh: no line $task in $list" >&2; exit 2; }
mkdir -p "$out"
exec "$exe" -q "${threads[@]}" --skip-existing --out-dir "$out" "$@" "$tile"
