# The counting of ./test, sourced by it (and by its self-test in
# tests/counting): what each test program's run adds to the totals, from the
# GoogleTest reports in a results folder and from ctest's own log.
#
# The log is what tells the runs apart. A program that failed and was run
# again writes its report twice, and the second run's report is the one left:
# a program that passed only on its second run is counted apart (the cases
# its first run named as failed, or the whole program when it named none),
# so that a race that fails one run in two shows in the closing line. A
# program that ctest skipped (exit code 77) writes no report and counts as
# one skip; one that failed without a report, or with a report that holds no
# failure (a crash, a time-out, a crash line in its output), as one failure.
#
# Totals: passed, failed, skipped, second_run (with second_run_names).

passed=0
failed=0
skipped=0
second_run=0
second_run_names=""

# Reads one GoogleTest report into r_tests, r_failed (failures and errors),
# r_skipped and r_ok (the cases that ran and passed). False when there is none.
read_report() {
  local xml=$1 t f d e
  r_tests=0 r_failed=0 r_skipped=0 r_ok=0
  [ -f "$xml" ] || return 1
  read -r t f d e < <(sed -n 's/.*<testsuites tests="\([0-9]*\)" failures="\([0-9]*\)" disabled="\([0-9]*\)" errors="\([0-9]*\)".*/\1 \2 \3 \4/p' "$xml" | head -n 1)
  [ -n "${t:-}" ] || return 1
  r_tests=$t
  r_failed=$((f + e))
  r_skipped=$(grep -o '<testsuite [^>]*skipped="[0-9]*"' "$xml" | sed 's/.*skipped="\([0-9]*\)"/\1/' | awk '{n += $1} END {print n + 0}')
  r_ok=$((t - f - e - d - r_skipped))
  return 0
}

add_report_counts() {
  passed=$((passed + r_ok))
  skipped=$((skipped + r_skipped))
  failed=$((failed + r_failed))
}

note_second_run() { # count, name
  second_run=$((second_run + $1))
  second_run_names="${second_run_names:+$second_run_names, }$2"
}

# One line per program of the log, in the order of their first run:
# NAME TAB LAST-STATUS TAB RETRIED TAB CASES, where RETRIED is 1 when a run
# before the last did not pass and CASES lists (blank-separated) the cases
# that such runs reported as failed.
ctest_runs() {
  awk '
    { sub(/\r$/, "") }
    /^ *Start +[0-9]+: / { cur = ""; next }
    match($0, /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: /) {
      rest = substr($0, RSTART + RLENGTH)
      name = rest; sub(/ .*/, "", name)
      status = substr(rest, length(name) + 1); sub(/^[ .]*/, "", status); sub(/^\*\*\*/, "", status)
      sub(/[ :].*/, "", status)
      if (!(name in runs)) order[++n] = name
      if (runs[name]++ > 0 && last[name] != "Passed") {
        retried[name] = 1
        earlier[name] = earlier[name] pending[name]
      }
      pending[name] = ""
      last[name] = status
      cur = name
      next
    }
    cur != "" && /^\[  FAILED  \] [A-Za-z_][A-Za-z0-9_]*\.[A-Za-z0-9_\/]+/ {
      c = $0; sub(/^\[  FAILED  \] /, "", c); sub(/[, ].*/, "", c)
      if (index(" " pending[cur] " ", " " c " ") == 0 && index(" " earlier[cur] " ", " " c " ") == 0)
        pending[cur] = pending[cur] " " c
    }
    END {
      for (i = 1; i <= n; i++) {
        name = order[i]; cases = earlier[name]; sub(/^ /, "", cases)
        printf "%s\t%s\t%d\t%s\n", name, last[name], retried[name] ? 1 : 0, cases
      }
    }
  ' "$1"
}

# Adds one ctest run: its results folder, its exit status and its log.
count_ctest_run() {
  local dir=$1 ctest_rc=$2 log=$3 name status retried cases k have listed=" " before=$failed xml base
  while IFS=$'\t' read -r name status retried cases; do
    listed="$listed$name "
    have=0
    read_report "$dir/$name.xml" && have=1
    case $status in
      Passed)
        if [ "$retried" -eq 1 ]; then
          k=$(wc -w <<< "$cases")
          if [ "$have" -eq 1 ] && [ "$k" -gt 0 ] && [ "$k" -le "$r_ok" ]; then
            passed=$((passed + r_ok - k))
            note_second_run "$k" "$name: $cases"
          else
            [ "$have" -eq 1 ] && [ "$r_ok" -gt 0 ] && passed=$((passed + r_ok - 1))
            note_second_run 1 "$name"
          fi
          skipped=$((skipped + r_skipped))
        elif [ "$have" -eq 1 ]; then
          add_report_counts
        else
          passed=$((passed + 1))
        fi
        ;;
      Skipped)
        if [ "$have" -eq 1 ]; then add_report_counts; else skipped=$((skipped + 1)); fi
        ;;
      *)
        if [ "$have" -eq 1 ]; then
          add_report_counts
          [ "$r_failed" -eq 0 ] && failed=$((failed + 1))
        else
          failed=$((failed + 1))
        fi
        ;;
    esac
  done < <([ -f "$log" ] && ctest_runs "$log")
  # A report of a program the log does not name still counts.
  for xml in "$dir"/*.xml; do
    [ -f "$xml" ] || continue
    base=$(basename "$xml" .xml)
    case $listed in *" $base "*) continue ;; esac
    read_report "$xml" && add_report_counts
  done
  if [ "$ctest_rc" -ne 0 ] && [ "$failed" -eq "$before" ]; then
    failed=$((failed + 1))
  fi
}

# A step of ./test that is one check: its name and exit status.
count_one() {
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "PASS: $1"; else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

# The closing line; CI reads its first three counts.
closing_line() {
  local line="$passed passed, $failed failed, $skipped skipped, $second_run passed on a second run"
  [ "$second_run" -gt 0 ] && line="$line: $second_run_names"
  echo "$line"
}
