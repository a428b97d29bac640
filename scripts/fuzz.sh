#!/usr/bin/env bash
# Fuzzing of the readers with libFuzzer. Builds the fuzz targets (clang, ASan, UBSan) in
# build-fuzz, then:
#   scripts/fuzz.sh run [TARGET...]     fuzz each target for FUZZ_SECONDS (default 60), all side
#                                       by side on one core each; new inputs go to
#                                       fuzz/work/<target>, findings to fuzz/findings/<target>
#   scripts/fuzz.sh replay              run every seed and reproducer once under the sanitizers
# A finding is fixed, then its input is copied into fuzz/reproducers/<target>/ so that the
# replay (and the test FuzzReplay.<target>) keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets_all=(param_file viz_settings history_file bmp_txt bmp_image stl_model dump_restart log_restore)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRV_FUZZ=ON -DRV_BUILD_GUI=OFF -DRV_BUILD_TESTS=OFF -DRV_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-4}" > /dev/null

mode=${1:-run}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${targets_all[@]}")
# The readers work in a private folder under TMPDIR: a memory file system is several times faster.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A target without findings so far has no reproducer folder in git (which keeps no empty folders).
for t in "${targets[@]}"; do mkdir -p "$root/fuzz/reproducers/$t"; done

case "$mode" in
  replay)
    for t in "${targets[@]}"; do
      "$root/$build/fuzz/${t}_fuzz" -runs=0 "$root/fuzz/corpus/$t" "$root/fuzz/reproducers/$t" \
        > "$root/$build/replay_$t.log" 2>&1 || { cat "$root/$build/replay_$t.log"; echo "fuzz replay: $t FAILED"; exit 1; }
      echo "fuzz replay: $t ok ($(grep -o 'Done [0-9]* runs' "$root/$build/replay_$t.log"))"
    done
    ;;
  run)
    seconds=${FUZZ_SECONDS:-60}
    # FUZZ_FORK=1 keeps fuzzing after a finding (each is saved), for long unattended runs.
    fork=()
    [ "${FUZZ_FORK:-0}" = 1 ] && fork=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    pids=()
    for t in "${targets[@]}"; do
      mkdir -p "fuzz/work/$t" "fuzz/findings/$t"
      # One process per target, each on one core; the seed corpus is read, never written.
      "$root/$build/fuzz/${t}_fuzz" "${fork[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$root/fuzz/findings/$t/" \
        "$root/fuzz/work/$t" "$root/fuzz/corpus/$t" "$root/fuzz/reproducers/$t" \
        > "fuzz/findings/$t.log" 2>&1 &
      pids+=($!)
    done
    status=0
    for i in "${!pids[@]}"; do
      t=${targets[$i]}
      if wait "${pids[$i]}"; then r=ok; else r=FINDING; status=1; fi
      # Executions: the final statistics, or in fork mode the last status line.
      execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "fuzz/findings/$t.log" | awk '{print $2}')
      [ -z "$execs" ] && execs=$(grep -o '^#[0-9]*' "fuzz/findings/$t.log" | tail -1 | tr -d '#')
      echo "fuzz: $t $r, $execs executions, $(ls "fuzz/findings/$t" | wc -l) findings saved"
    done
    exit $status
    ;;
  *)
    echo "usage: scripts/fuzz.sh run|replay [TARGET...]" >&2
    exit 2
    ;;
esac
