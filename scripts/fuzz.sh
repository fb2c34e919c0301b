#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, replays their
# regression and seed inputs, then fuzzes each for SECONDS seconds.
# Fails when any target crashes or breaks an invariant; the input that did it
# is copied into tests/fuzz/regression/<target>/.
#
#   scripts/fuzz.sh SECONDS        (build dir: build-fuzz/, or $FUZZ_BUILD_DIR)
set -uo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
fuzzdir=$root/tests/fuzz

# target:seed corpus
targets=(fuzz_hex_file:hex fuzz_hex_memo:hex fuzz_hex_check:hex fuzz_receive_frame:frames)

if ! cmake -S "$fuzzdir" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
    tail -n 30 "$build/configure.log"
    echo "fuzz: configuring failed (log: $build/configure.log)" >&2
    exit 1
fi
if ! ninja -C "$build" -j"${FUZZ_JOBS:-2}" >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log"
    echo "fuzz: building failed (log: $build/build.log)" >&2
    exit 1
fi

failed=0

# Copies every crash, leak, time-out or memory blow-up that libFuzzer left in
# $1 into the target's regression folder, unless the input is there already
# or is one of the seeds ($3).
keep_artifacts() {
    local dir=$1 target=$2 seeds=$3 regression=$fuzzdir/regression/$2 artifact sum
    mkdir -p "$regression"
    for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
        [[ -f $artifact ]] || continue
        sum=$(sha1sum <"$artifact" | cut -d' ' -f1)
        if find "$regression" "$seeds" -type f -exec sha1sum {} + | grep -q "^$sum "; then
            echo "  the failing input is already in the repository"
        else
            cp "$artifact" "$regression/$(basename "$artifact")"
            echo "  input kept as tests/fuzz/regression/$target/$(basename "$artifact")"
        fi
    done
}

# The sanitizer's or the invariant's report and the failing input, from the log.
report_failure() {
    local target=$1 log=$2
    echo "FAIL $target (log: $log)"
    awk '/\*\*\* invariant broken|ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==ERROR|ALARM|out-of-memory/ { shown = 1 }
         shown && n < 14 { print "  " $0; n++ }' "$log"
    grep -E '^(MS:|0x|Base64:)|Test unit written' "$log" | tail -n 4 | sed 's/^/  /'
    failed=1
}

for entry in "${targets[@]}"; do
    target=${entry%%:*}
    seeds=$fuzzdir/corpus/${entry#*:}
    regression=$fuzzdir/regression/$target
    work=$build/work/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts" "$regression"

    # Every input that ever failed, and the seeds, must pass as they are.
    replay_log=$work/replay.log
    if ! "$build/$target" -runs=0 -timeout=10 -artifact_prefix="$work/artifacts/" \
            "$regression" "$seeds" >"$replay_log" 2>&1; then
        report_failure "$target" "$replay_log"
        keep_artifacts "$work/artifacts" "$target" "$seeds"
        continue
    fi
    [[ $seconds -gt 0 ]] || { echo "ok   $target: regression and seed inputs replayed"; continue; }

    # Fuzz on a scratch copy so the repository gains no generated inputs.
    cp -r "$seeds/." "$regression/." "$work/corpus/"
    (cd "$work" && "$build/$target" -jobs=1 -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/jobs.log" 2>&1)
    status=$?
    # With -jobs the fuzzing runs in a worker that logs to fuzz-0.log.
    log=$work/fuzz-0.log
    [[ -f $log ]] || log=$work/jobs.log
    if [[ $status -ne 0 ]] || ls "$work/artifacts" | grep -qE '^(crash|leak|timeout|oom)-'; then
        report_failure "$target" "$log"
        keep_artifacts "$work/artifacts" "$target" "$seeds"
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n1)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(find "$work/corpus" -type f | wc -l)
    echo "ok   $target: ${runs:-?} runs in ${seconds}s, ${speed:-?} exec/s, cov ${cov:-?}, ft ${ft:-?}, corpus $corpus, peak ${rss:-?} MB"
done

if [[ $failed -ne 0 ]]; then
    echo "fuzz: FAILED (a target crashed or broke an invariant)" >&2
    exit 1
fi
echo "fuzz: all targets passed"
