#!/usr/bin/env bash
#SBATCH --job-name=orvanta-render
#SBATCH --requeue
#SBATCH --cpus-per-task=2
#SBATCH --output=orvanta-render-%A_%a.log
#
# One share of a folder per array task, with no coordinator: every task plans
# the whole run alike (orvanta-render --shard) and renders its share into the
# shared output folder. Submit from a folder every node sees:
#
#   sbatch --array=1-4 orvanta-render-array.sh INPUT OUTPUT REPORTS [OPTION...]
#
# INPUT and OUTPUT are folders on storage all nodes share; each task writes
# REPORTS/task-K-of-N.json; OPTIONs go to orvanta-render (--target podcast,
# --format flac, --recursive...), the same for every task. The share is the
# task's place in the array (0-based or 1-based arrays and steps alike), of
# SLURM_ARRAY_TASK_COUNT. To run one task again on its own (it renders only
# what its share still lacks), give the share count, since an array of one
# has a count of 1:
#
#   sbatch --array=3 --export=ALL,ORVANTA_SHARDS=4 orvanta-render-array.sh ...
#
# --requeue lets Slurm run a task again after its node fails or it is
# preempted; that rerun also finishes only its share. Merge the reports when
# all tasks are done:
#
#   orvanta-render --merge-reports REPORTS/task-*-of-4.json -o run.json
#
# ORVANTA_RENDER names the renderer when it is not orvanta-render on PATH.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: sbatch --array=1-N $0 INPUT OUTPUT REPORTS [OPTION...]" >&2
    exit 2
fi

input="$1" output="$2" reports="$3"
shift 3

if [ -n "${ORVANTA_SHARDS:-}" ]; then
    # A task submitted on its own: its array index is its share, counted from 1.
    index="${SLURM_ARRAY_TASK_ID:?not an array task}"
    count="$ORVANTA_SHARDS"
else
    id="${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=1-N}"
    index=$(((id - ${SLURM_ARRAY_TASK_MIN:-$id}) / ${SLURM_ARRAY_TASK_STEP:-1} + 1))
    count="${SLURM_ARRAY_TASK_COUNT:?}"
fi

mkdir -p "$reports"

# exec: scancel's signal reaches the renderer itself, and the task's exit code
# is the renderer's (1 when a file failed).
exec "${ORVANTA_RENDER:-orvanta-render}" --shard "$index/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --report "$reports/task-$index-of-$count.json" "$@" "$input" -o "$output"
