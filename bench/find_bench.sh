#!/usr/bin/env bash
# C-FIND latency: patient-level queries (by ID, by exact name, by a name prefix), study-level queries
# (by patient, by UID, by a ten-day date range), a series- and an image-level query and a worklist query
# against Corvane
# with its plug-in on MariaDB holding N registered instances, and against Orthanc holding the same
# instances where it is installed. Each query is sent REPEATS times over one association by one client
# process (bench/find_bench.cpp); the median time per query is printed, with the ratio
# Corvane / Orthanc. Rows are inserted straight into DICOM_FILES (100 instances per study, two series
# of 50, two studies per patient); Orthanc gets generated files with the same identities.
# It builds what it runs first (bench/build.sh: into build/, or BUILD_DIR).
# Usage: bench/find_bench.sh [counts...]   (default 10000 100000; ORTHANC_MAX caps the Orthanc runs,
#        default 10000, since every instance has to be sent to it first)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
counts=("$@")
[ $# -gt 0 ] || counts=(10000 100000)
repeats="${REPEATS:-50}"
orthanc_max="${ORTHANC_MAX:-10000}"
export TCP_NODELAY=1

. "$root/bench/build.sh"
build_targets corvane PELTIXP

work="$(mktemp -d /tmp/corvane-findbench-XXXXXX)"
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  "$root/scripts/private-mariadb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/ports.sh"
wait_echo() {
  for _ in $(seq 200); do echoscu -aec "$2" 127.0.0.1 "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "no answer on port $1" >&2
  return 1
}

g++ -O2 -std=c++17 -o "$work/find_bench" "$root/bench/find_bench.cpp" -ldcmnet -ldcmdata -loflog -lofstd

password="findbench"
"$root/scripts/private-mariadb.sh" start "$work/db" "$password" >/dev/null
socket="$work/db/mysqld.sock"
sql() { mariadb --no-defaults --socket="$socket" --user=root --password="$password" "$@"; }

# The same identities for both systems: instance i of N.
#   patient BP<i/200>, study 1.2.826.0.1.3680043.10.9.<i/100>, series <study>.<(i%100)/50>,
#   instance <series>.<i%50>, study date 2020-01-01 + i/100 days.
fill_corvane() {
  local n=$1 db=$2 studies=$(($1 / 100))
  sql "$db" <<SQL
INSERT INTO DICOM_FILES (patient_name, patient_id, patient_birth_date, patient_sex, study_instance_uid, study_id,
    study_date_time, accession_number, modality, series_number, series_instance_uid, instance_number,
    sop_instance_uid, sop_class_uid, transfer_syntax_uid, source_ae_title, image_id, rel_path)
SELECT CONCAT('BENCH^', seq DIV 200), CONCAT('BP', LPAD(seq DIV 200, 6, '0')), '1970-01-01', 'O',
       CONCAT('1.2.826.0.1.3680043.10.9.', seq DIV 100), CONCAT('S', seq DIV 100),
       TIMESTAMP(DATE_ADD('2020-01-01', INTERVAL seq DIV 100 DAY), '10:00:00'), CONCAT('ACC', seq DIV 100), 'CT',
       (seq MOD 100) DIV 50, CONCAT('1.2.826.0.1.3680043.10.9.', seq DIV 100, '.', (seq MOD 100) DIV 50),
       seq MOD 50, CONCAT('1.2.826.0.1.3680043.10.9.', seq DIV 100, '.', (seq MOD 100) DIV 50, '.', seq MOD 50),
       '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'BENCH', seq, CONCAT('bench/', seq, '.dcm')
FROM seq_0_to_$((n - 1));
INSERT INTO MWL_REQUESTED_PROCEDURES (id, accession_number, patient_name, patient_id, patient_birth_date, patient_sex,
    study_instance_uid, requesting_physician, referring_physician_name, requested_procedure_desc,
    requested_procedure_id, requested_procedure_priority)
SELECT 100 + seq, CONCAT('W', seq), CONCAT('WORK^', seq), CONCAT('WP', LPAD(seq, 6, '0')), '1980-01-01', 'F',
       CONCAT('1.2.826.0.1.3680043.10.8.', seq), 'Doc^Tor', 'Doc^Tor', 'CT', CONCAT('RP', seq), 'LOW'
FROM seq_0_to_$((studies - 1));
INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, scheduled_station_name, modality,
    start_datetime, performing_physician_name, sps_desc, sps_location, sps_id, sps_status)
SELECT 100 + seq, '', 'CT1', 'CT', TIMESTAMP(CURRENT_DATE, '09:00:00'), 'Doc^Tor', 'CT', 'Room 1',
       CONCAT('SPS', seq), 'SCHEDULED'
FROM seq_0_to_$((studies - 1));
ANALYZE TABLE DICOM_FILES, MWL_REQUESTED_PROCEDURES, MWL_SCHEDULED_STEPS;
SQL
}

# The queries for N instances, each on the patient, study or worklist entry in the middle; the name
# prefix matches eleven patients' names (BENCH^25 and BENCH^250 to 259 for 100000).
queries() {
  local n=$1 worklist=$2 k=$(($1 / 400)) s=$(($1 / 200))
  local study="1.2.826.0.1.3680043.10.9.$s"
  printf '%s\n' \
    "patient:P:QueryRetrieveLevel=PATIENT;PatientID=$(printf 'BP%06d' "$k");PatientName;NumberOfPatientRelatedInstances" \
    "name:P:QueryRetrieveLevel=PATIENT;PatientName=BENCH^$k;PatientID;NumberOfPatientRelatedStudies" \
    "prefix:P:QueryRetrieveLevel=PATIENT;PatientName=BENCH^$((k / 10))*;PatientID" \
    "uid:S:QueryRetrieveLevel=STUDY;StudyInstanceUID=$study;PatientID;StudyDate" \
    "study:S:QueryRetrieveLevel=STUDY;PatientID=$(printf 'BP%06d' "$k");StudyInstanceUID;StudyDate;NumberOfStudyRelatedInstances" \
    "dates:S:QueryRetrieveLevel=STUDY;StudyDate=$(date -d "2020-01-01 + $s days" +%Y%m%d)-$(date -d "2020-01-01 + $((s + 9)) days" +%Y%m%d);StudyInstanceUID" \
    "series:S:QueryRetrieveLevel=SERIES;StudyInstanceUID=$study;SeriesInstanceUID;Modality;NumberOfSeriesRelatedInstances" \
    "image:S:QueryRetrieveLevel=IMAGE;StudyInstanceUID=$study;SeriesInstanceUID=$study.1;SOPInstanceUID"
  [ "$worklist" = 0 ] || printf '%s\n' \
    "worklist:W:PatientID=$(printf 'WP%06d' "$k");PatientName;ScheduledProcedureStepSequence[0].Modality;ScheduledProcedureStepSequence[0].ScheduledProcedureStepStartDate"
}

# run_find <port> <called AE> <query lines>: "label matches median-ms" lines
run_find() {
  local port=$1 aec=$2
  shift 2
  mapfile -t list < <(printf '%s\n' "$@")
  "$work/find_bench" 127.0.0.1 "$port" "$aec" "$repeats" "${list[@]}"
}

corvane_run() {
  local n=$1 db="bench_$1" port dir="$work/corvane-$1"
  claim_port port
  mkdir -p "$dir/storage"
  MYSQL_PWD="$password" "$root/scripts/create-database.sh" mariadb "$db" --socket "$socket" --storage "$dir/storage" \
    --set port="$port" >/dev/null
  fill_corvane "$n" "$db" >/dev/null
  cp "$build/server/corvane" "$build/plugin/PELTIXP.so" "$dir/"
  printf '[DB]\nConnectionString=DRIVER={MariaDB Unicode};SOCKET=%s;DATABASE=%s;UID=root;PWD=%s\n' \
    "$socket" "$db" "$password" > "$dir/corvane.ini"
  (cd "$dir" && exec ./corvane -r >/dev/null 2>&1) &
  server_pid=$!
  await_listener corvane "$server_pid" "$port"
  wait_echo "$port" CORVANE
  mapfile -t list < <(queries "$n" 1)
  run_find "$port" CORVANE "${list[@]}" || true
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

orthanc_run() {
  local n=$1 port http dir="$work/orthanc-$1"
  claim_port port
  claim_port http
  mkdir -p "$dir/files" "$dir/storage"
  /usr/bin/python3 "$root/bench/make_find_instances.py" "$dir/files" "$n"
  cat > "$dir/orthanc.json" <<JSON
{ "Name": "FINDBENCH", "StorageDirectory": "$dir/storage", "IndexDirectory": "$dir/storage",
  "DicomAet": "ORTHANC", "DicomPort": $port, "HttpPort": $http, "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false, "Plugins": [], "DicomCheckCalledAet": false,
  "DicomAlwaysAllowEcho": true, "DicomAlwaysAllowStore": true, "DicomAlwaysAllowFind": true,
  "LimitFindResults": 0, "LimitFindInstances": 0 }
JSON
  Orthanc "$dir/orthanc.json" >/dev/null 2>&1 &
  server_pid=$!
  await_listener Orthanc "$server_pid" "$port"
  wait_echo "$port" ORTHANC
  storescu -aec ORTHANC +sd 127.0.0.1 "$port" "$dir/files" >/dev/null 2>&1
  mapfile -t list < <(queries "$n" 0)
  run_find "$port" ORTHANC "${list[@]}" || true
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

printf '%-9s %-9s %12s %12s %8s\n' instances query "corvane ms" "orthanc ms" ratio
for n in "${counts[@]}"; do
  declare -A corvane=() orthanc=()
  corvane_run "$n" > "$work/corvane.txt"
  while read -r label matches ms; do corvane[$label]="$ms ($matches)"; done < "$work/corvane.txt"
  if command -v Orthanc >/dev/null && [ "$n" -le "$orthanc_max" ]; then
    orthanc_run "$n" > "$work/orthanc.txt"
    while read -r label matches ms; do orthanc[$label]="$ms ($matches)"; done < "$work/orthanc.txt"
  fi
  for label in patient name prefix study uid dates series image worklist; do
    c="${corvane[$label]:-n/a}"
    o="${orthanc[$label]:-n/a}"
    ratio="n/a"
    [ "$c" = n/a ] || [ "$o" = n/a ] || ratio=$(awk -v a="${c%% *}" -v b="${o%% *}" 'BEGIN { printf "%.2f", a / b }')
    printf '%-9s %-9s %12s %12s %8s\n' "$n" "$label" "$c" "$o" "$ratio"
  done
done
