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

stop_cluster() {
    local dir="$1" pidfile
    for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
        if [ -s "$pidfile" ]; then
            kill "$(cat "$pidfile")" 2>/dev/null || true
        fi
    done
}
