# A one-node Slurm cluster in a folder of its own, for the cluster tests:
# munged, slurmctld and slurmd on localhost as root, no systemd, no cgroups,
# ports of its own so that it never meets another cluster on the machine.
# Sourced; start_cluster FOLDER exports SLURM_CONF, stop_cluster ends the
# daemons by the pids in their pid files.

start_cluster() {
    local dir="$1" host
    host="$(hostname -s)"
    mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
    # munged wants its socket's folder reachable by everyone and the key its own.
    chmod 755 "$dir" "$dir/munge"
    cp /etc/munge/munge.key "$dir/munge/munge.key"
    chown root:root "$dir/munge/munge.key"
    chmod 400 "$dir/munge/munge.key"
    munged --force --socket="$dir/munge/socket" --key-file="$dir/munge/munge.key" \
        --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/seed"

    local port=$((20000 + RANDOM % 20000))
    cat > "$dir/slurm.conf" <<CONF
ClusterName=orvanta-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=2
MpiDefault=none
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=20000
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF="$dir/slurm.conf"
    slurmctld -i
    slurmd
    local i
    for i in $(seq 100); do
        if sinfo -h -o %T 2>/dev/null | grep -q idle; then
            return 0
        fi
        sleep 0.2
    done
    echo "the Slurm node did not come up; see $dir/*.log" >&2
    return 1
}

# The job steps of the cluster in `dir` and the processes of its jobs: the
# ones whose environment names its slurm.conf, slurmstepd or inside a job.
job_processes() {
    local environ pid
    # One grep over every process: a loop of its own per process takes seconds.
    for environ in $(grep -lzx "SLURM_CONF=$1/slurm.conf" /proc/[0-9]*/environ 2>/dev/null); do
        pid="${environ#/proc/}"
        pid="${pid%/environ}"
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = slurmstepd ] || grep -qz '^SLURM_JOB_ID=' "$environ" 2>/dev/null; then
            echo "$pid"
        fi
    done
}

stop_cluster() {
    local dir="$1" pidfile pid i
    # Jobs first, so that no job step outlives its daemons (a test that failed
    # half-way may leave some running).
    if [ -s "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
        SLURM_CONF="$dir/slurm.conf" scancel --user="$(id -un)" 2>/dev/null || true
        for i in $(seq 100); do
            [ -z "$(SLURM_CONF="$dir/slurm.conf" squeue -h 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    # The controller forgets a job before its step has ended: wait for the
    # steps and their jobs' processes, then end what is left.
    for i in $(seq 50); do
        [ -z "$(job_processes "$dir")" ] && break
        sleep 0.1
    done
    for pid in $(job_processes "$dir"); do
        kill -9 "$pid" 2>/dev/null || true
    done
    for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
        if [ -s "$pidfile" ]; then
            pid="$(cat "$pidfile")"
            kill "$pid" 2>/dev/null || continue
            # Gone before the next stops, and before the folder is removed:
            # slurmctld saves its state on the way out.
            for i in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
    done
}
