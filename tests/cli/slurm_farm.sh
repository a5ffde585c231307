#!/usr/bin/env bash
# The Slurm recipe for real: a one-node cluster of our own (munged, slurmctld, slurmd on
# this machine, private ports, sockets and state), an 8-frame zoom as an array of 4 tasks,
# and a 2x2 tiled image as an array with its join as a dependent job; every image must
# equal, pixel for pixel, the one a single process makes. Skips (77) without root or the
# packages, and stops exactly the daemons it started.
#   slurm_farm.sh PROGRAM SOURCE_DIR
set -uo pipefail
program="$1" source="$2"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to run slurmd"
for tool in munged slurmctld slurmd sbatch squeue sinfo vips python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: slurm-wlm munge libvips-tools)"
done
# Only the interpreter Debian's packages serve: it needs nothing but its standard library.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

work="$(mktemp -d /tmp/aq_slurm.XXXXXX)"
chmod 755 "$work"
pids=()
stop() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log "$work"/jobs/*/abyssquester-*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }
  done
  exit 1
}
pid_of() {  # waits for a daemon's pid file
  for _ in $(seq 100); do [ -s "$1" ] && { cat "$1"; return 0; }; sleep 0.1; done
  return 1
}

# munge with a key and socket of its own
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge.key"
mkdir -m 700 "$work/munge"
munged --force --socket="$work/munge/socket" --key-file="$work/munge.key" \
  --pid-file="$work/munge.pid" --log-file="$work/munge.log" --seed-file="$work/munge.seed" ||
  fail "munged did not start"
pids+=("$(pid_of "$work/munge.pid")") || fail "munged wrote no pid"

# Ports from the process id, so that two runs on one machine do not meet.
base=$((20000 + ($$ % 20000)))
host="$(hostname -s)"
cpus="$(nproc)"; ((cpus <= 4)) || cpus=4
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<EOF
ClusterName=aqtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=aq Nodes=$host Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF="$work/slurm.conf"
slurmctld -c -i || fail "slurmctld did not start"
pids+=("$(pid_of "$work/slurmctld.pid")") || fail "slurmctld wrote no pid"
slurmd -c || fail "slurmd did not start"
pids+=("$(pid_of "$work/slurmd.pid")") || fail "slurmd wrote no pid"
for _ in $(seq 150); do
  state="$(sinfo -h -n "$host" -o %t 2>/dev/null)"
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node never became idle (state: $state)"

# The one-process runs, then the same jobs on the cluster, each job in a directory of
# its own (the zoom's frames and the tiles would share names).
zoom=(--zoom 8 --png --size 64x36 --view -0.7453 0.1127 1)
tiles=(--tile 2 --png --size 48x27 --view -0.7453 0.1127 0.01)
mkdir -p "$work"/{one,jobs}/{zoom,tiles}
(cd "$work/one/zoom" && "$program" "${zoom[@]}" >/dev/null 2>&1) || fail "the one-process zoom failed"
(cd "$work/one/tiles" && "$program" "${tiles[@]}" >/dev/null 2>&1) || fail "the one-process tiles failed"
export ABYSSQUESTER="$program"
z=$(sbatch --parsable --chdir="$work/jobs/zoom" --array=0-3 "$source/scripts/slurm/render.sbatch" \
      frames 8 "${zoom[@]}") || fail "sbatch of the zoom refused"
t=$(sbatch --parsable --chdir="$work/jobs/tiles" --array=0-1 "$source/scripts/slurm/render.sbatch" \
      tiles 4 "${tiles[@]}") || fail "sbatch of the tiles refused"
j=$(sbatch --parsable --chdir="$work/jobs/tiles" --dependency=afterok:"$t" \
      "$source/scripts/slurm/join.sbatch" 2 joined.png) || fail "sbatch of the join refused"
# Bounded: seconds of rendering, two minutes at the most on a loaded machine.
for _ in $(seq 600); do
  [ -z "$(squeue -h -j "$z,$t,$j" 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h -j "$z,$t,$j" 2>/dev/null)" ] || fail "the jobs did not finish in time"
[ -s "$work/jobs/tiles/joined.png" ] || fail "no joined image"
"$py" "$(dirname "$0")/png_same.py" "$work/one" "$work/jobs" || fail "images differ"
echo "PASS"
