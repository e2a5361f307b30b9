#!/usr/bin/env bash
# One task of a run spread over a Slurm job array: task I of N processes the
# fits at grid positions p with (p - 1) mod N = I, and writes their tables and
# logs exactly as a whole run would. Submit from the folder the grid's paths
# are relative to:
#
#   sbatch --array=0-7 --export=ALL,QV_GRID=grid.txt,QV_TOOL=$PWD/build/quorvendale \
#          tools/slurm/run_array.sbatch
#
# Settings (environment, e.g. through sbatch --export):
#   QV_GRID     the grid file (required)
#   QV_TOOL     the quorvendale program (default: quorvendale on PATH)
#   QV_SHARDS   the number of tasks of the whole array; give it when
#               resubmitting some tasks only (sbatch --array=2,5 ...): their
#               task ids are then taken as shard numbers out of QV_SHARDS.
#               Without it the shard comes from the array's own variables,
#               which needs one contiguous array starting at 0 or more.
#   QV_CATALOG  optional catalogue name such as run.fits: each task writes
#               run.task<I>.fits, to be joined with
#               quorvendale merge run.fits run.task*.fits
#
# Each task's console goes to quorvendale-<job>_<task>.out, its standard error
# (problems that stop the run, the summary line) to quorvendale-<job>_<task>.err.
# Threads inside a task follow --cpus-per-task.
#SBATCH --job-name=quorvendale
#SBATCH --output=quorvendale-%A_%a.out
#SBATCH --error=quorvendale-%A_%a.err
#SBATCH --cpus-per-task=1
set -euo pipefail

: "${QV_GRID:?set QV_GRID to the grid file (sbatch --export=ALL,QV_GRID=...)}"
tool=${QV_TOOL:-quorvendale}

if [ -n "${QV_SHARDS:-}" ]; then
  shard="${SLURM_ARRAY_TASK_ID:?not inside a job array}/${QV_SHARDS}"
  index=${SLURM_ARRAY_TASK_ID}
else
  shard=slurm
  index=$(( ${SLURM_ARRAY_TASK_ID:?not inside a job array} - ${SLURM_ARRAY_TASK_MIN:-0} ))
fi

args=(--shard "$shard" --jobs "${SLURM_CPUS_PER_TASK:-1}")
if [ -n "${QV_CATALOG:-}" ]; then
  base=${QV_CATALOG%.*}
  ext=${QV_CATALOG##*.}
  args+=(--catalog "${base}.task${index}.${ext}")
fi

exec "$tool" "${args[@]}" "$QV_GRID"
