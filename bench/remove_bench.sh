#!/usr/bin/env bash
# Removing instance rows on MariaDB: one DELETE of a study's N rows, newest first and in index order,
# side by side, with the study and series rows kept by the schema's triggers. Two studies of each size:
# one whose instances all carry the same study values (as a study does), one whose accession number
# changes with every instance (each instance then gives the study row its values). The runs take turns;
# the median seconds of each and the ratio newest-first / index-order are printed, and each run checks
# that the study and series rows went with the last instance.
# Usage: bench/remove_bench.sh [counts...]   (default 5000 20000; RUNS=3)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
counts=("$@")
[ $# -gt 0 ] || counts=(5000 20000)
runs="${RUNS:-3}"

# Everything the benchmarks use, bc included.
"$root/scripts/install-deps.sh" >&2
work="$(mktemp -d /tmp/corvane-removebench-XXXXXX)"
cleanup() {
  "$root/scripts/private-mariadb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

password="bench-$$"
"$root/scripts/private-mariadb.sh" start "$work/db" "$password" >/dev/null
socket="$("$root/scripts/private-mariadb.sh" socket "$work/db")"
export MYSQL_PWD="$password"
client=(mariadb --no-defaults --batch --skip-column-names --user=root --socket="$socket")
mkdir -p "$work/storage"
"$root/scripts/create-database.sh" mariadb corvane --socket "$socket" --user root --storage "$work/storage" >/dev/null

# fill N KIND: N instances of one study in two series, as the plug-in registers them (one row each).
fill() {
  local n=$1 kind=$2 accession="'ACC1'"
  [ "$kind" = same ] || accession="CONCAT('ACC', seq)"
  "${client[@]}" corvane -e "
    INSERT INTO DICOM_FILES (patient_name, patient_id, patient_birth_date, patient_sex, study_instance_uid, study_id,
        study_date_time, accession_number, modality, series_number, series_instance_uid, instance_number,
        sop_instance_uid, sop_class_uid, transfer_syntax_uid, source_ae_title, image_id, rel_path)
    SELECT 'Doe^Jane', 'P1', '1970-01-02', 'F', '1.2.3', 'S1', '2024-01-05 10:15:30.25', $accession, 'CT',
        IF(seq % 2, '1', '2'), IF(seq % 2, '1.2.3.1', '1.2.3.2'), seq, CONCAT('1.2.3.4.', seq),
        '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'MOD1', seq, CONCAT('1.2.3/', seq, '.dcm')
    FROM seq_1_to_$n"
}

# remove ORDER: seconds of one DELETE of the study's rows in that order
remove() {
  local start end left
  start=$(date +%s.%N)
  "${client[@]}" corvane -e "DELETE FROM DICOM_FILES WHERE study_instance_uid = '1.2.3' ORDER BY id $1"
  end=$(date +%s.%N)
  left=$("${client[@]}" corvane -e "SELECT (SELECT COUNT(*) FROM DICOM_STUDIES) + (SELECT COUNT(*) FROM DICOM_SERIES)")
  [ "$left" = 0 ] || { echo "the study and series rows outlived their instances" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-8s %-22s %14s %14s %8s\n' rows "study values" "newest first" "index order" ratio
for n in "${counts[@]}"; do
  for kind in same changing; do
    desc=() asc=()
    for ((run = 0; run < runs; run++)); do
      fill "$n" "$kind"
      desc+=("$(remove DESC)")
      fill "$n" "$kind"
      asc+=("$(remove ASC)")
    done
    d=$(median "${desc[@]}")
    a=$(median "${asc[@]}")
    label="the same"
    [ "$kind" = same ] || label="one change each"
    printf '%-8s %-22s %13.2fs %13.2fs %8.2f\n' "$n" "$label" "$d" "$a" "$(echo "$d / $a" | bc -l)"
  done
done
