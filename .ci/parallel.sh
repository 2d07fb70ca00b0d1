#!/usr/bin/env bash
# CI: the README's recipes for many machines, run on this one. GNU parallel
# converts a few tiles, one of them bad, with the README's exact command
# (its login file naming this machine, ":"); the bad tile fails and is
# reported in the job log; once mended, the same command again converts it
# alone. The Slurm script runs as its array tasks would. Every result must
# equal a conversion of the same tile on its own.
#
#   .ci/parallel.sh [RASTERSMITH]      (default build/rastersmith)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. .ci/lib.sh
need_cmd parallel parallel
install_needed

exe=$(cd "$(dirname "${1:-build/rastersmith}")" && pwd)/$(basename "${1:-build/rastersmith}")
[ -x "$exe" ] || { echo "parallel.sh: no program at $exe" >&2; exit 2; }

# The command as the README gives it (the line after its comment
# "<!-- parallel:"), word for word.
recipe=$(readme_block parallel)
[[ $recipe == *"parallel --sshloginfile nodes.txt"* ]] ||
  { echo "parallel.sh: README.md gives no GNU parallel recipe after <!-- parallel:" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rastersmith-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/ref" "$work/parallel-home"
ln -s "$exe" "$work/bin/rastersmith"
export PATH="$work/bin:$PATH" PARALLEL_HOME="$work/parallel-home"
touch "$PARALLEL_HOME/will-cite"
cd "$work"
echo ":" > nodes.txt

python3 "$top/.ci/survey_tiles.py" .

echo "== the recipe, with a bad tile"
if bash -c "$recipe"; then
  echo "parallel.sh: a batch with a bad tile succeeded" >&2
  exit 1
fi
awk -F'\t' 'NR > 1 && $7 != 0 {print $NF}' convert.log | grep -qx 'rastersmith -q -j 4 --skip-existing --out-dir dem survey/tile06.xyz' ||
  { echo "parallel.sh: the job log does not show the bad tile failing" >&2; cat convert.log >&2; exit 1; }
[ ! -e dem/tile06_lidar_m4.raw ] || { echo "parallel.sh: something of the bad tile was left" >&2; exit 1; }

echo "== the same command once the tile is mended"
python3 "$top/.ci/survey_tiles.py" . --mend
bash -c "$recipe"
reruns=$(awk -F'\t' 'NR > 1' convert.log | wc -l)
[ "$reruns" -eq 8 ] || { echo "parallel.sh: expected 7 jobs then 1 again, the log has $reruns" >&2; cat convert.log >&2; exit 1; }

echo "== the Slurm script, as its array tasks run it"
ls survey/*.xyz > tiles.txt
for task in $(seq 1 "$(wc -l < tiles.txt)"); do
  SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=2 bash "$top/tools/slurm_array.sh" tiles.txt slurm-dem
done

echo "== the Slurm script with options of its own, the program named by RASTERSMITH, then by none"
SLURM_ARRAY_TASK_ID=1 SLURM_CPUS_PER_TASK=2 RASTERSMITH=$exe PATH=/usr/bin:/bin \
  bash "$top/tools/slurm_array.sh" tiles.txt slurm-mm --unit mm -j 1
rastersmith -q --unit mm -o ref/mm survey/tile00.xyz
for ext in raw txt hdr; do cmp "ref/mm_lidar_m4.$ext" "slurm-mm/tile00_lidar_m4.$ext"; done
if (cd ref && SLURM_ARRAY_TASK_ID=1 PATH=/usr/bin:/bin bash "$top/tools/slurm_array.sh" ../tiles.txt x 2>../none.err); then
  echo "parallel.sh: the Slurm script ran with no program to find" >&2
  exit 1
fi
grep -q 'slurm_array.sh: no rastersmith on .*install it (cmake --install build) or set RASTERSMITH' none.err ||
  { echo "parallel.sh: the Slurm script does not say it found no program:" >&2; cat none.err >&2; exit 1; }

echo "== every result against the tile converted on its own"
for tile in survey/*.xyz; do
  name=$(basename "$tile" .xyz)
  rastersmith -q -o "ref/$name" "$tile"
  for ext in raw txt hdr; do
    cmp "ref/${name}_lidar_m4.$ext" "dem/${name}_lidar_m4.$ext"
    cmp "ref/${name}_lidar_m4.$ext" "slurm-dem/${name}_lidar_m4.$ext"
  done
done
echo "== parallel.sh: $(ls survey | wc -l) tiles, the recipe and the Slurm script give the results of single runs"
