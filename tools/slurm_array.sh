#!/usr/bin/env bash
# A survey on a Slurm cluster: one array task a tile. Every node must see
# the same paths (a shared file system). List the point files, one a line,
# then submit with one task per line:
#
#   ls survey/*.xyz > tiles.txt
#   sbatch --array=1-$(wc -l < tiles.txt)%64 tools/slurm_array.sh tiles.txt dem
#
# %64 runs at most 64 tasks at once. A task that fails ends with status 1
# (its reason is in its slurm-*.out); submitting the same array again
# converts only what is not complete and up to date (--skip-existing).
#SBATCH --job-name=rastersmith
#SBATCH --cpus-per-task=8
#SBATCH --mem=4G
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

list=${1:?usage: sbatch --array=1-N tools/slurm_array.sh TILES.txt OUT_DIR}
out=${2:?usage: sbatch --array=1-N tools/slurm_array.sh TILES.txt OUT_DIR}
task=${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task}

tile=$(sed -n "${task}p" "$list")
[ -n "$tile" ] || { echo "slurm_array.sh: no line $task in $list" >&2; exit 2; }
mkdir -p "$out"
exec rastersmith -q -j "${SLURM_CPUS_PER_TASK:-1}" --skip-existing --out-dir "$out" "$tile"
