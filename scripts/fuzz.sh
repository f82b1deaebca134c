#!/usr/bin/env bash
# Builds the libFuzzer fuzzers (clang, ASan + UBSan) in build-fuzz and runs
# them one after the other.
#
#   scripts/fuzz.sh [--time SECONDS] [TARGET...]   fuzz each target for SECONDS (default 60)
#   scripts/fuzz.sh --replay [TARGET...]           run each once over its committed corpus
#   scripts/fuzz.sh --list                         name the targets
#
# TARGET is a name under fuzz/ without ".cpp" (book_json, word_bank_reply, …);
# no TARGET means all of them. Each run starts from the committed corpus
# fuzz/corpus/TARGET plus what earlier runs found (build-fuzz/fuzz-runs/TARGET/
# corpus), uses fuzz/dict/TARGET.dict when there is one, and leaves its log
# and any crashing input in build-fuzz/fuzz-runs/TARGET/. Stops with status 1
# when a target found something.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BW_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=60
replay=0
targets=()

all_targets() {
    sed -n 's/^bw_add_fuzzer(\([a-z_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt"
}

while (($#)); do
    case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --replay) replay=1; shift ;;
    --list) all_targets; exit 0 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
    esac
done
((${#targets[@]})) || mapfile -t targets < <(all_targets)

"$root/scripts/install-deps.sh"
if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DBW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}" -- -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

found=0
for target in "${targets[@]}"; do
    fuzzer="$build_dir/fuzz/fuzz_$target"
    seeds="$root/fuzz/corpus/$target"
    if ((replay)); then
        if ! output="$("$fuzzer" -runs=0 "$seeds" 2>&1)"; then
            tail -n 40 <<<"$output"
            echo "$target: FAILED on its committed corpus"
            found=1
        else
            echo "$target: $(tail -n 1 <<<"$output")"
        fi
        continue
    fi
    work="$build_dir/fuzz-runs/$target"
    mkdir -p "$work/corpus"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
             -artifact_prefix="$work/")
    [[ -f "$root/fuzz/dict/$target.dict" ]] && options+=(-dict="$root/fuzz/dict/$target.dict")
    # Room for the limits these readers enforce (4 KiB chunk lines, pictures).
    case "$target" in
    image_preparation) options+=(-max_len=65536) ;;
    http_request|server_request) options+=(-max_len=16384) ;;
    esac
    status=0
    "$fuzzer" "${options[@]}" "$work/corpus" "$seeds" >"$work/log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
    coverage="$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || true)"
    if ((status)); then
        found=1
        echo "$target: FOUND a fault after ${runs:-?} runs, see $work/log and $work/crash-* / leak-* / timeout-*"
    else
        echo "$target: ${seconds}s, ${runs:-?} runs, ${coverage:-no coverage line}"
    fi
done
exit "$found"
