#!/usr/bin/env bash
# The Slurm array script at work on a one-node cluster started in a temporary
# folder: 24 recordings of mixed formats and lengths rendered by an array of 4
# come out byte for byte as one machine renders them, and their merged report
# lists all 24; then one task cancelled mid-file and submitted again leaves no
# unfinished file and renders nothing twice. Label "cluster": run it with
# ctest -L cluster (it installs slurm-wlm and munge when missing, as root).
#
# Usage: slurm-array-test.sh ORVANTA_RENDER ARRAY_SCRIPT
set -euo pipefail
render="$1" array_script="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=slurm-cluster.sh
source "$here/slurm-cluster.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
# A command that fails unchecked ends the test too: say where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

if [ "$(id -u)" != 0 ]; then
    echo "skipped: the one-node cluster runs its daemons as root" >&2
    exit 77
fi

if ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null || ! command -v jq >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends slurm-wlm munge jq >/dev/null
fi

work="$(mktemp -d /tmp/orvanta-cluster-test-XXXXXX)"
# The daemons stop whatever happens; the folder goes only when the test passed.
trap 'stop_cluster "$work/slurm"' EXIT
mkdir -p "$work/in" "$work/slurm"
cd "$work"

# 24 recordings: WAV, FLAC, MP3, M4A and Opus, mono and stereo, 1 to 6 s, a
# tone whose pitch and level change from file to file.
formats=(wav flac mp3 m4a opus)
codecs=("-c:a pcm_s16le" "-c:a flac" "-c:a libmp3lame" "-c:a aac" "-c:a libopus")
for i in $(seq 0 23); do
    f=$((i % 5))
    seconds=$((1 + (i * 7) % 6))
    channels=$((1 + i % 2))
    rate=$((i % 3 == 0 ? 44100 : 48000))
    # shellcheck disable=SC2086
    ffmpeg -nostdin -loglevel error -f lavfi \
        -i "aevalsrc=(0.1+0.02*$i)*sin(2*PI*(150+20*$i)*t)*(0.6+0.4*sin(2*PI*0.5*t)):s=$rate:d=$seconds" \
        -ac "$channels" ${codecs[$f]} "in/take$(printf %02d "$i").${formats[$f]}"
done

options=(--target podcast)
"$render" --jobs 2 "${options[@]}" in -o reference >/dev/null 2>&1 || fail "the one-machine render failed"
[ "$(find reference -type f | wc -l)" = 24 ] || fail "the one-machine render wrote $(find reference -type f | wc -l) files, not 24"

start_cluster "$work/slurm"

# Waits until no task of the job is pending or running.
wait_job() {
    while [ -n "$(squeue -h -j "$1" 2>/dev/null)" ]; do sleep 0.1; done
}

# The state of each array task: "K STATE" per line.
task_states() {
    scontrol show job "$1" | awk '/ArrayTaskId=/ { match($0, /ArrayTaskId=[0-9]+/); id = substr($0, RSTART + 12, RLENGTH - 12) }
                                   /JobState=/ { match($0, /JobState=[A-Z_]+/); print id, substr($0, RSTART + 9, RLENGTH - 9) }'
}

submit() {
    sbatch --parsable --cpus-per-task=1 --export=ALL,ORVANTA_RENDER="$render" "$@"
}

same_as_reference() {
    local folder="$1" name
    for name in $(cd reference && ls); do
        cmp -s "reference/$name" "$folder/$name" || fail "$folder/$name differs from the one-machine render"
    done
    [ "$(ls "$folder" | wc -l)" = 24 ] || fail "$folder holds $(ls "$folder" | wc -l) files, not 24"
    [ -z "$(find "$folder" -name '.orvanta-render-*')" ] || fail "unfinished files left in $folder: $(find "$folder" -name '.orvanta-render-*')"
}

# 1. An array of 4 renders the folder as one machine does.
job=$(submit --array=1-4 "$array_script" in out reports "${options[@]}")
wait_job "$job"
states=$(task_states "$job")
[ "$(grep -c COMPLETED <<<"$states")" = 4 ] || fail "the array's tasks ended as: $states"
same_as_reference out
"$render" --merge-reports reports/task-{1,2,3,4}-of-4.json -o run.json || fail "the reports of the array did not merge"
[ "$(jq '.files | length' run.json)" = 24 ] || fail "the merged report lists $(jq '.files | length' run.json) files, not 24"
[ "$(jq '[.files[] | select(.status == "rendered")] | length' run.json)" = 24 ] || fail "not every file was rendered: $(jq -c '[.files[] | .status]' run.json)"
echo "an array of 4: 24 files as one machine renders them, one merged report"

# 2. One task cancelled while it writes a file, then submitted on its own.
job=$(submit --array=1-4 "$array_script" in out2 reports2 "${options[@]}")
cancelled=""
for _ in $(seq 2000); do
    part=$(find out2 -maxdepth 1 -name '.orvanta-render-*.part' 2>/dev/null | head -n 1 || true)
    if [ -n "$part" ]; then
        pid=$(basename "$part" | sed -E 's/^\.orvanta-render-([0-9]+)-.*/\1/')
        cancelled=$(tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | sed -n 's/^SLURM_ARRAY_TASK_ID=//p' || true)
        # .orvanta-render-PID-N@HOST.NAME.part: the file it is writing.
        unfinished=$(basename "$part" | sed -E 's/^\.orvanta-render-[0-9]+-[0-9]+(@[^.]*)?\.(.*)\.part$/\2/')
        # Held still first, so that the file is surely unfinished when
        # scancel's signal arrives (a small file renders in a fraction of a
        # second). A target writes two temporaries and renames one, so the
        # other outlives the finished output for a moment: a file finished
        # meanwhile lets the task go on.
        if [ -n "$cancelled" ] && kill -STOP "$pid" 2>/dev/null; then
            # A signal is delivered on the way, not at once: see every
            # thread stopped (files are renamed into place on worker threads).
            while [ -e "/proc/$pid" ] && ! awk '$3 != "T" { running = 1 } END { exit running }' /proc/"$pid"/task/*/stat 2>/dev/null; do
                sleep 0.01
            done
        fi
        if [ -n "$cancelled" ] && { [ ! -e "$part" ] || [ -e "out2/$unfinished" ]; }; then
            kill -CONT "$pid" 2>/dev/null || true
            cancelled=""
        fi
        if [ -n "$cancelled" ]; then
            scancel --signal=KILL "${job}_${cancelled}"
            while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
            break
        fi
    fi
    sleep 0.01
done
[ -n "$cancelled" ] || fail "no task was caught writing a file"
wait_job "$job"
task_states "$job" | grep -q "^$cancelled CANCELLED" || fail "task $cancelled was not cancelled: $(task_states "$job")"
# The tasks still to start on this machine remove what the killed one left.
[ ! -e "out2/$unfinished" ] || fail "task $cancelled had finished $unfinished: it was not cancelled mid-file"
present=$(cd out2 && ls)

again=$(submit --array="$cancelled" --export=ALL,ORVANTA_RENDER="$render",ORVANTA_SHARDS=4 "$array_script" in out2 reports2 "${options[@]}")
wait_job "$again"
task_states "$again" | grep -q "COMPLETED" || fail "the resubmitted task ended as: $(task_states "$again")"
same_as_reference out2

report="reports2/task-$cancelled-of-4.json"
for name in $(jq -r '.files[] | select(.status == "rendered") | .output' "$report"); do
    grep -qx "$(basename "$name")" <<<"$present" && fail "$name was rendered again though the cancelled task had finished it"
done
jq -e --arg name "$unfinished" '.files[] | select(.status == "rendered" and (.output | endswith("/" + $name)))' "$report" >/dev/null \
    || fail "the resubmitted task did not render $unfinished, the file it was cancelled in"
mine=$(jq '.shard.plan | map(select(.shard == '"$cancelled"')) | length' "$report")
done_now=$(jq '[.files[] | select(.status == "rendered" or .status == "skipped")] | length' "$report")
[ "$mine" = "$done_now" ] || fail "the resubmitted task accounted for $done_now of its $mine files"
"$render" --merge-reports reports2/task-{1,2,3,4}-of-4.json -o run2.json || fail "the reports after the resubmission did not merge"
[ "$(jq '.files | length' run2.json)" = 24 ] || fail "the merged report lists $(jq '.files | length' run2.json) files, not 24"
echo "task $cancelled cancelled mid-file and resubmitted: its unfinished file removed, nothing rendered twice"

stop_cluster "$work/slurm"
trap - EXIT
cd /
rm -rf "$work"
