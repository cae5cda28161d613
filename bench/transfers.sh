#!/usr/bin/env bash
# Transfer benchmark: tessaline-ftp beside curl and lftp, in one run, against one local pyftpdlib
# server, active mode only. The machines this runs on are noisy, so what counts are the ratios
# between tools measured side by side, never the absolute times.
#
# Every transfer is checked afterwards (exit status, then the bytes themselves), so a transfer
# that fails quickly can never pass for a fast one.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/transfers.sh [OPTIONS]
  --ftp PATH        tessaline-ftp to measure (default: build/tessaline-ftp in the repository)
  --reps N          repetitions of each big-file download and upload (default 5)
  --dir-reps N      repetitions of the small-file directory copy per tool (default 3, at most 3:
                    each copy leaves about 1000 sockets in TIME_WAIT for a minute)
  --size MIB        size of the big file in MiB (default 256)
  --files N         number of 4 KiB files in the directory (default 1000)
  --keep            keep the scratch directory (its path is printed)
  -h, --help        show this text
Exit status: 0 when every transfer ran and was verified (whether or not the targets are met),
1 when a transfer failed or delivered wrong data, 2 for usage errors.
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ftp_bin="$repo/build/tessaline-ftp"
reps=5
dir_reps=3
size_mib=256
files=1000
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
    --ftp) ftp_bin=${2:?--ftp needs a path}; shift 2 ;;
    --reps) reps=${2:?}; shift 2 ;;
    --dir-reps) dir_reps=${2:?}; shift 2 ;;
    --size) size_mib=${2:?}; shift 2 ;;
    --files) files=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "transfers.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
for n in "$reps" "$dir_reps" "$size_mib" "$files"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "transfers.sh: counts must be positive integers" >&2; exit 2; }
done
if [ "$dir_reps" -gt 3 ]; then
    echo "transfers.sh: --dir-reps above 3 would pile up TIME_WAIT sockets; using 3" >&2
    dir_reps=3
fi
ftp_bin=$(realpath -m "$ftp_bin")
if [ ! -x "$ftp_bin" ]; then
    echo "transfers.sh: no tessaline-ftp at $ftp_bin (build it first, or pass --ftp)" >&2
    exit 2
fi

# --- tools, installed only when missing ------------------------------------------------------
missing=()
for p in curl lftp time python3-pyftpdlib; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- scratch and server ----------------------------------------------------------------------
scratch=$(mktemp -d /tmp/tessaline-bench.XXXXXX)
root="$scratch/server"      # what the FTP server serves
local_dir="$scratch/local"  # where downloads land
logs="$scratch/logs"
mkdir -p "$root" "$local_dir" "$logs" "$scratch/xdg-data"
server_pid=""

cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ "$keep" -eq 1 ]; then
        echo "scratch kept in $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

user=bench
password=bench-secret

# The server binds port 0 itself and tells us which port it got: no window in which another
# program could take a port we picked. It logs only warnings, so per-command logging does not
# slow it down for the 1000-file copies.
/usr/bin/python3 - "$root" "$scratch/port" "$user" "$password" >"$logs/server.log" 2>&1 <<'EOF' &
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, port_file, user, password = sys.argv[1:5]
config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
server.max_cons = 64
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
EOF
server_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$logs/server.log" >&2; echo "transfers.sh: the FTP server did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$scratch/port" ] || { echo "transfers.sh: the FTP server did not start in time" >&2; exit 1; }
port=$(cat "$scratch/port")

# --- data ------------------------------------------------------------------------------------
big=big.bin
head -c $((size_mib << 20)) /dev/urandom >"$root/$big"
mkdir "$root/small"
# One random blob cut into the small files: much quicker than one head per file.
head -c $((files * 4096)) /dev/urandom >"$scratch/blob"
(cd "$root/small" && split -a 5 -d -b 4096 "$scratch/blob" f && rm "$scratch/blob")
[ "$(find "$root/small" -type f | wc -l)" -eq "$files" ] || { echo "transfers.sh: could not lay out the small files" >&2; exit 1; }

# The upload source lives on the client side, apart from the served copy.
cp "$root/$big" "$scratch/upload.bin"

# Two settings directories: the program's defaults (no file), and 64 KiB chunks both ways.
mkdir -p "$scratch/cfg-default/Corvane" "$scratch/cfg-65536/Corvane"
printf '[ProgramOptions]\nReceive%%20Bytes=65536\nSend%%20Bytes=65536\n' >"$scratch/cfg-65536/Corvane/Tessaline.conf"

# --- running and timing ----------------------------------------------------------------------
# Results: one line per run in $results: "TEST TOOL REP SECONDS RSS_KIB STATUS"
results="$scratch/results"
: >"$results"
failures=0

# Runs a command under /usr/bin/time -v, sets run_seconds, run_rss (KiB) and run_rc.
timed() {
    local out="$1"; shift
    local start end
    start=$EPOCHREALTIME
    set +e
    /usr/bin/time -v -o "$out.time" "$@" >"$out.stdout" 2>"$out.stderr"
    run_rc=$?
    set -e
    end=$EPOCHREALTIME
    run_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    run_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time")
    run_rss=${run_rss:-0}
}

# /usr/bin/time runs programs, not shell functions: these give the command lines.
tess_cmd() {  # tess_cmd CHUNKS ARGS...: tessaline-ftp with one of the two settings directories
    local chunks="$1"; shift
    cmd=(env XDG_CONFIG_HOME="$scratch/cfg-$chunks" XDG_DATA_HOME="$scratch/xdg-data"
         "$ftp_bin" -q --host "127.0.0.1:$port" --user "$user" --password "$password" "$@")
}
lftp_cmd() {  # lftp_cmd COMMANDS: any failing command makes lftp exit non-zero
    cmd=(lftp -c "set ftp:passive-mode off; set ftp:ssl-allow no; set cmd:fail-exit yes; set net:max-retries 1; open -u $user,$password ftp://127.0.0.1:$port; $1")
}
curl_url="ftp://$user:$password@127.0.0.1:$port"

tool_label() {
    case "$1" in
    tess-default) echo "tessaline (1024/512)" ;;
    tess-65536) echo "tessaline (65536)" ;;
    curl) echo "curl" ;;
    lftp) echo "lftp" ;;
    esac
}

# Records a run; verdict "ok" only when the tool said so and the bytes are right.
record() {
    local test="$1" tool="$2" rep="$3" verified="$4" status
    if [ "$run_rc" -ne 0 ]; then
        status="FAILED(exit $run_rc)"
    elif [ "$verified" != ok ]; then
        status="WRONG-DATA($verified)"  # reported success but delivered something else
    else
        status=ok
    fi
    [ "$status" = ok ] || failures=$((failures + 1))
    echo "$test $tool $rep $run_seconds $run_rss $status" >>"$results"
    local rate=""
    if [ "$test" != getdir ]; then
        rate=$(awk -v s="$run_seconds" -v m="$size_mib" 'BEGIN { printf "%8.1f MiB/s", m / s }')
    fi
    printf '  %-9s rep %d  %-22s %7.3f s %s  peak RSS %6.1f MiB  %s\n' "$test" "$rep" \
        "$(tool_label "$tool")" "$run_seconds" "$rate" "$(awk -v k="$run_rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$status"
    if [ "$status" != ok ]; then
        sed 's/^/      | /' "$logs/$test-$tool-$rep.stderr" | tail -n 5
    fi
}

same_file() {  # same_file EXPECTED ACTUAL: "ok" or what is wrong
    if [ ! -f "$2" ]; then
        echo "missing"
    elif [ "$(stat -c %s "$2")" != "$(stat -c %s "$1")" ]; then
        echo "size $(stat -c %s "$2")"
    elif ! cmp -s "$1" "$2"; then
        echo "content"
    else
        echo ok
    fi
}

same_tree() {  # same_tree EXPECTED_DIR ACTUAL_DIR: "ok" or what is wrong
    if [ ! -d "$2" ]; then
        echo "missing"
    elif ! diff -r -q "$1" "$2" >"$logs/tree-diff" 2>&1; then
        echo "$(wc -l <"$logs/tree-diff")-differences"
    else
        echo ok
    fi
}

download() {  # download TOOL REP
    local tool="$1" rep="$2" target="$local_dir/$1.bin" out="$logs/download-$1-$2"
    rm -f "$target"
    case "$tool" in
    tess-*) tess_cmd "${tool#tess-}" get "$big" "$target" ;;
    curl) cmd=(curl -sS --ftp-port 127.0.0.1 -o "$target" "$curl_url/$big") ;;
    lftp) lftp_cmd "get $big -o $target" ;;
    esac
    timed "$out" "${cmd[@]}"
    record download "$tool" "$rep" "$(same_file "$root/$big" "$target")"
    rm -f "$target"
}

upload() {  # upload TOOL REP
    local tool="$1" rep="$2" name="up-$1.bin" out="$logs/upload-$1-$2"
    rm -f "$root/$name"
    case "$tool" in
    tess-*) tess_cmd "${tool#tess-}" put "$scratch/upload.bin" "$name" ;;
    curl) cmd=(curl -sS --ftp-port 127.0.0.1 -T "$scratch/upload.bin" "$curl_url/$name") ;;
    lftp) lftp_cmd "put $scratch/upload.bin -o $name" ;;
    esac
    timed "$out" "${cmd[@]}"
    record upload "$tool" "$rep" "$(same_file "$scratch/upload.bin" "$root/$name")"
    rm -f "$root/$name"
}

getdir() {  # getdir TOOL REP
    local tool="$1" rep="$2" target="$local_dir/small-$1" out="$logs/getdir-$1-$2"
    rm -rf "$target"
    case "$tool" in
    tess-65536) tess_cmd 65536 getdir small "$target" ;;
    lftp) lftp_cmd "mirror small $target" ;;
    esac
    timed "$out" "${cmd[@]}"
    record getdir "$tool" "$rep" "$(same_tree "$root/small" "$target")"
    rm -rf "$target"
}

# The order of the tools turns by one each repetition, so none is always first after a pause
# or always last behind the others' page-cache traffic.
rotated() {  # rotated REP TOOL...
    local rep="$1"; shift
    local tools=("$@") n=$# i
    for ((i = 0; i < n; i++)); do echo "${tools[(i + rep) % n]}"; done
}

echo "Tessaline transfer benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  tessaline-ftp: $ftp_bin ($(cd "$repo" && git describe --always --dirty 2>/dev/null || echo unknown))"
echo "  $(curl --version | head -n 1 | cut -d' ' -f1-2), $(lftp --version | head -n 1 | sed 's/.*Version \([^ ]*\).*/lftp \1/'), pyftpdlib $(/usr/bin/python3 -c 'import pyftpdlib; print(pyftpdlib.__ver__)')"
echo "  $(nproc) cores, $(uname -r); server 127.0.0.1:$port, active mode"
echo "  big file $size_mib MiB x $reps reps; directory of $files x 4 KiB files x $dir_reps reps"
echo

big_tools=(tess-default tess-65536 curl lftp)
echo "Download of the $size_mib MiB file"
for ((rep = 1; rep <= reps; rep++)); do
    for tool in $(rotated "$rep" "${big_tools[@]}"); do download "$tool" "$rep"; done
done
echo "Upload of the $size_mib MiB file"
for ((rep = 1; rep <= reps; rep++)); do
    for tool in $(rotated "$rep" "${big_tools[@]}"); do upload "$tool" "$rep"; done
done
echo "Copy of the directory of $files small files (tessaline getdir, lftp mirror)"
for ((rep = 1; rep <= dir_reps; rep++)); do
    for tool in $(rotated "$rep" tess-65536 lftp); do getdir "$tool" "$rep"; done
done

# --- summary ---------------------------------------------------------------------------------
# Median seconds of the verified runs of TEST by TOOL; empty when none was verified.
median_of() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median() {
    awk -v t="$1" -v l="$2" '$1 == t && $2 == l && $6 == "ok" { print $4 }' "$results" | median_of
}
# Ratios of TEST's seconds, OTHER's over TOOL's, one per repetition in which both were verified.
# They ran back to back, so load from the rest of the machine mostly hits both alike; the median
# of these pairs is steadier than a ratio of two separate medians.
paired() {  # paired TEST TOOL OTHER
    awk -v t="$1" -v a="$2" -v b="$3" '
        $1 == t && $6 == "ok" && $2 == a { x[$3] = $4 }
        $1 == t && $6 == "ok" && $2 == b { y[$3] = $4 }
        $1 == t && $3 > n { n = $3 }
        END { for (r = 1; r <= n; r++) if (r in x && r in y) printf "%.2f\n", y[r] / x[r] }' "$results"
}
paired_median() { paired "$@" | median_of | awk '{ printf "%.2f", $1 }'; }
paired_list() { paired "$@" | tr '\n' ' ' | sed 's/ $//'; }
peak_rss() {  # largest RSS (KiB) over the verified runs of TEST by TOOL
    awk -v t="$1" -v l="$2" '$1 == t && $2 == l && $6 == "ok" && $5 > m { m = $5 } END { print m + 0 }' "$results"
}
rate() { [ -n "$1" ] && awk -v s="$1" -v m="$size_mib" 'BEGIN { printf "%.1f", m / s }' || echo "-"; }
verdict() {  # verdict VALUE OP LIMIT
    [ -z "$1" ] || [ "$1" = "-" ] && { echo "NO DATA"; return; }
    awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { ok = (op == ">=") ? v >= l : (op == "<=") ? v <= l : v < l; print ok ? "met" : "NOT MET" }'
}

echo
echo "Summary: medians of the verified runs; ratios are medians of the per-repetition pairs,"
echo "tessaline's throughput over the other tool's (above 1: tessaline is faster)"
printf '  %-10s %-22s %9s %9s %11s %11s\n' test tool seconds "MiB/s" "vs curl" "vs lftp"
for test in download upload; do
    for tool in "${big_tools[@]}"; do
        s=$(median "$test" "$tool")
        rc="" rl=""
        if [[ $tool == tess-* ]]; then
            rc=$(paired_median "$test" "$tool" curl)
            rl=$(paired_median "$test" "$tool" lftp)
            rc=${rc:--} rl=${rl:--}
        fi
        printf '  %-10s %-22s %9s %9s %11s %11s\n' "$test" "$(tool_label "$tool")" "${s:--}" "$(rate "$s")" "$rc" "$rl"
    done
done
g_t=$(median getdir tess-65536)
g_l=$(median getdir lftp)
# For the directory copy the ratio is of times, tessaline's over lftp's (below 1: tessaline is faster).
g_ratio=$(paired_median getdir lftp tess-65536)
printf '  %-10s %-22s %9s %9s %11s %11s\n' getdir "$(tool_label tess-65536)" "${g_t:--}" "" "" "${g_ratio:--} (time)"
printf '  %-10s %-22s %9s\n' getdir "lftp mirror" "${g_l:--}"
echo
echo "Peak RSS (largest over the verified runs, MiB)"
printf '  %-22s %10s %10s\n' tool download upload
for tool in "${big_tools[@]}"; do
    printf '  %-22s %10.1f %10.1f\n' "$(tool_label "$tool")" \
        "$(awk -v k="$(peak_rss download "$tool")" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="$(peak_rss upload "$tool")" 'BEGIN { print k / 1024 }')"
done

dl_ratio=$(paired_median download tess-65536 curl)
ul_ratio=$(paired_median upload tess-65536 curl)
tess_rss=0
for test in download upload; do
    for tool in tess-default tess-65536; do
        k=$(peak_rss "$test" "$tool")
        [ "$k" -gt "$tess_rss" ] && tess_rss=$k
    done
done
tess_rss_mib="-" rss_shown="-"
if [ "$tess_rss" -gt 0 ]; then
    tess_rss_mib=$(awk -v k="$tess_rss" 'BEGIN { printf "%.1f", k / 1024 }')
    rss_shown="$tess_rss_mib MiB"
fi

echo
echo "Targets"
target() {  # target TEXT SHOWN VERDICT [PER-REP]
    printf '  %-58s %-10s %-8s %s\n' "$1" "$2" "$3" "${4:+(repetitions in order: $4)}"
}
target "download at 65536-byte chunks, throughput vs curl >= 0.90" "${dl_ratio:--}" \
    "$(verdict "$dl_ratio" ">=" 0.9)" "$(paired_list download tess-65536 curl)"
target "upload at 65536-byte chunks, throughput vs curl >= 0.90" "${ul_ratio:--}" \
    "$(verdict "$ul_ratio" ">=" 0.9)" "$(paired_list upload tess-65536 curl)"
target "getdir of $files files, time vs lftp mirror <= 1.00" "${g_ratio:--}" \
    "$(verdict "$g_ratio" "<=" 1.0)" "$(paired_list getdir lftp tess-65536)"
target "tessaline-ftp peak RSS for the $size_mib MiB file < 32 MiB" "$rss_shown" "$(verdict "$tess_rss_mib" "<" 32)"

if [ "$failures" -gt 0 ]; then
    echo
    if [ "$keep" -eq 1 ]; then
        echo "$failures run(s) failed or delivered wrong data; see above and the logs in $logs"
    else
        echo "$failures run(s) failed or delivered wrong data; see above (--keep keeps the logs)"
    fi
    exit 1
fi
