# Shared by the bench-* scripts (sourced, not run). Sets source_dir, build,
# work (scratch files) and run (the directory the measured commands run in), and
# defines the helpers below.
#
# Every measured command runs in a terminal of its own (bench/in-terminal).

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build/bench}" && pwd)
converter="$build/gundo-convert"
[ -x "$converter" ] || { echo "no $converter: build it first (bench/bench-all does)" >&2; exit 1; }

# A scratch directory on a memory file system, so that the disk is not measured.
work_root=${BENCH_DIR:-/dev/shm}
[ "$(stat -f -c %T "$work_root")" = tmpfs ] ||
  echo "warning: $work_root is not a memory file system (set BENCH_DIR)" >&2
work=$(mktemp -d "$work_root/gundo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
run="$work/run"
mkdir "$run"

# Runs a shell command line in the directory $run, in a terminal of its own of
# 80 columns and 25 rows.
# Fails when the command fails; its stderr is shown.
in_terminal() {
  printf 'cd "%s" && %s\n' "$run" "$1" > "$work/job.sh"
  "$source_dir/bench/in-terminal" "$work/job.sh" "$work/job.err" ||
    { cat "$work/job.err" >&2; return 1; }
}

# The median in seconds of the command named $2 in hyperfine's CSV file $1.
median() {
  awk -F, -v name="$2" '$1 == name { print $4 }' "$1"
}

# $1 / $2, with two decimals.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# Seconds as milliseconds, with three decimals.
ms() {
  awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'
}
