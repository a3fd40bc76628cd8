#!/usr/bin/env bash
# Creates a database for the plug-in PELTIXP.so and writes its first settings.
#
#   create-database.sh sqlite FILE [--storage DIR] [--conf-id N] [--set KEY=VALUE]...
#                                  [--application AE=HOST:PORT]...
#   create-database.sh mariadb NAME [--socket PATH] [--user USER] [--worklist-sample] [--update]
#                                   [options as for sqlite]
#
# sqlite FILE   a new SQLite file from plugin/schema/sqlite.sql. The server opens the file beside
#               its program named after it: corvane.db beside corvane.
# mariadb NAME  a new database NAME ([A-Za-z0-9_]+) on a MariaDB or MySQL server from
#               plugin/schema/mariadb.sql and mariadb-level-views.sql, through the mariadb client:
#               over the socket PATH (or the client's default), as USER (default root), the password
#               from MYSQL_PWD when set.
#               The server must run with lower_case_table_names=1. The plug-in's INI names it:
#               ConnectionString=DRIVER={MariaDB Unicode};SOCKET=PATH;DATABASE=NAME;UID=USER;PWD=...
# --storage DIR the storage folder (STORAGE_ROOTS row 1, "storage_root_id" 1), made absolute. It must
#               exist. Without it no storage root is configured and the plug-in refuses to start.
# --conf-id N   the configuration set the settings belong to (default 1).
# --set KEY=VALUE  a setting; replaces a default. Defaults: ae_title CORVANE, port 11112, dicom_log 0.
# --application AE=HOST:PORT  a known application (C-MOVE destinations, AE title checks).
# --worklist-sample  a few worklist entries to try "findscu -W" with (mariadb only: SQLite holds no
#               worklist procedures).
# --update      the mariadb database NAME exists: the settings, storage folder and applications given
#               replace their rows or are added, no defaults are written, and the worklist sample is
#               added, or when it is there its steps are scheduled for today again.
#
# An existing FILE is never overwritten; an empty one (zero bytes) is made as a missing one. A link
# stands for the file it leads to: that file is made (or an empty one filled), the link kept. Values
# reach SQL as quoted literals, quotes doubled.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
# shellcheck source=dicom-values.sh
. "$here/dicom-values.sh"

usage() {
  sed -n '3,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

fail() {
  echo "create-database.sh: $*" >&2
  exit 1
}

# A text as an SQL literal: between single quotes, each single quote doubled.
sql_text() {
  local value="${1//\'/\'\'}"
  printf "'%s'" "$value"
}

# On an update, the clause that makes an insert replace these columns of the row with its key.
upsert() {
  [ "$update" = 1 ] || return 0
  local column clause=" ON DUPLICATE KEY UPDATE"
  for column in "$@"; do clause+=" $column = VALUES($column),"; done
  printf '%s' "${clause%,}"
}

# A regular file (not a link) of zero bytes.
zero_byte_file() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ ! -s "$1" ]
}

# A decimal integer, checked, as an SQL literal.
sql_integer() {
  [[ "$1" =~ ^-?[0-9]{1,9}$ ]] || fail "not a number: $1"
  printf '%s' "$1"
}

[ $# -ge 2 ] || usage
backend="$1"
target="$2"
shift 2

storage=""
conf_id=1
declare -A settings=()
setting_order=()
applications=()
socket=""
user="root"
worklist_sample=0
update=0

while [ $# -gt 0 ]; do
  case "$1" in
    --storage)
      [ $# -ge 2 ] && [ -n "$2" ] || usage
      # The server's working folder is no anchor: a relative folder is taken from here.
      case "$2" in /*) storage="$2" ;; *) storage="$PWD/$2" ;; esac
      shift 2
      ;;
    --conf-id)
      [ $# -ge 2 ] || usage
      conf_id="$(sql_integer "$2")"
      shift 2
      ;;
    --set)
      [ $# -ge 2 ] || usage
      [[ "$2" == *=* ]] || fail "--set needs KEY=VALUE: $2"
      key="${2%%=*}"
      [ -n "$key" ] || fail "--set needs a key: $2"
      [ -n "${settings[$key]+set}" ] || setting_order+=("$key")
      settings[$key]="${2#*=}"
      shift 2
      ;;
    --socket)
      [ $# -ge 2 ] || usage
      socket="$2"
      shift 2
      ;;
    --user)
      [ $# -ge 2 ] || usage
      user="$2"
      shift 2
      ;;
    --worklist-sample)
      worklist_sample=1
      shift
      ;;
    --update)
      update=1
      shift
      ;;
    --application)
      [ $# -ge 2 ] || usage
      [[ "$2" =~ ^([^=]+)=(.+):([0-9]+)$ ]] || fail "--application needs AE=HOST:PORT: $2"
      application=("${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}")
      # The port is any number the column holds: the plug-in reads it in 16 bits.
      valid_ae_title "${application[0]}" && valid_host "${application[1]}" \
        || fail "--application needs an AE title of 1 to 16 characters without a backslash and a host: $2"
      applications+=("${application[@]}")
      shift 2
      ;;
    *)
      usage
      ;;
  esac
done

# The plug-in refuses to start on a storage folder that isn't there: nothing is made for one.
[ -z "$storage" ] || [ -d "$storage" ] || fail "no such storage folder: $storage"

# A new database starts with the defaults; an update writes only what it is given.
if [ "$update" = 0 ]; then
  for default in ae_title=CORVANE port=11112 dicom_log=0; do
    key="${default%%=*}"
    [ -n "${settings[$key]+set}" ] || { settings[$key]="${default#*=}"; setting_order+=("$key"); }
  done
fi

# The settings and applications as statements; the schema comes first. An update replaces the row
# with the same key.
settings_sql() {
  if [ -n "$storage" ]; then
    echo "INSERT INTO STORAGE_ROOTS (root_dir_id, local_path) VALUES (1, $(sql_text "${storage%/}"))$(upsert local_path);"
    [ -n "${settings[storage_root_id]+set}" ] || {
      settings[storage_root_id]=1
      setting_order+=(storage_root_id)
    }
  fi
  local key
  for key in "${setting_order[@]}"; do
    echo "INSERT INTO CONFIGURATION (conf_id, confkey, confvalue)" \
      "VALUES ($conf_id, $(sql_text "$key"), $(sql_text "${settings[$key]}"))$(upsert confvalue);"
  done
  local i
  for ((i = 0; i < ${#applications[@]}; i += 3)); do
    echo "INSERT INTO DICOM_APPLICATIONS (ae_title, host, port)" \
      "VALUES ($(sql_text "${applications[i]}"), $(sql_text "${applications[i + 1]}"), $(sql_integer "${applications[i + 2]}"))$(upsert host port);"
  done
}

# Requested procedures with their scheduled steps, for any station unless one is named; the start
# dates are today's, as a modality asks for them.
worklist_sample_sql() {
  cat <<'SQL'
INSERT INTO MWL_REQUESTED_PROCEDURES (id, accession_number, patient_name, patient_id, patient_birth_date,
    patient_sex, study_instance_uid, requesting_physician, referring_physician_name, requested_procedure_desc,
    requested_procedure_id, requested_procedure_priority) VALUES
  (1, 'A1001', 'Doe^Jane', 'P1001', '1980-05-17', 'F', '1.2.826.0.1.3680043.10.1001', 'House^Gregory',
   'Wilson^James', 'CT head', 'RP1001', 'HIGH'),
  (2, 'A1002', 'Müller^Hans', 'P1002', '1975-11-02', 'M', '1.2.826.0.1.3680043.10.1002', 'Cuddy^Lisa',
   'Cuddy^Lisa', 'MR knee', 'RP1002', 'MEDIUM'),
  (3, 'A1003', 'O''Brien^Sean', 'P1003', '1990-01-31', 'M', '1.2.826.0.1.3680043.10.1003', 'House^Gregory',
   'Wilson^James', 'CT chest', 'RP1003', 'LOW');
INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, scheduled_station_name, modality,
    start_datetime, performing_physician_name, sps_desc, sps_location, sps_id, sps_status) VALUES
  (1, '', 'CT1', 'CT', TIMESTAMP(CURRENT_DATE, '09:00:00'), 'Chase^Robert', 'CT head without contrast',
   'Room 1', 'SPS1001', 'SCHEDULED'),
  (2, '', 'MR1', 'MR', TIMESTAMP(CURRENT_DATE, '10:30:00'), 'Foreman^Eric', 'MR knee left', 'Room 2',
   'SPS1002', 'SCHEDULED'),
  (3, 'CTSCANNER', 'CT2', 'CT', TIMESTAMP(CURRENT_DATE, '14:00:00'), 'Chase^Robert', 'CT chest low dose',
   'Room 3', 'SPS1003', 'SCHEDULED');
SQL
}

create_sqlite() {
  [ "$update" = 0 ] || fail "--update needs a mariadb database"
  [ "$worklist_sample" = 0 ] || fail "--worklist-sample needs a mariadb database: SQLite holds no worklist procedures"
  command -v sqlite3 >/dev/null || fail "the sqlite3 command-line tool is missing (scripts/install-deps.sh)"
  # The server opens the database through a link, so a first start without one leaves an empty file
  # where the link leads: the file is made there and the link stays.
  local file="$target"
  if [ -L "$target" ]; then
    file="$(readlink -f -- "$target")" || fail "$target is a link that leads nowhere; not followed"
  fi
  # A zero-byte file holds no data: the server's open makes one when the database is missing, and it
  # is made as a missing one. Anything else there is kept.
  local empty=0
  if [ -e "$file" ] || [ -L "$file" ]; then
    zero_byte_file "$file" || fail "$target exists; not overwritten"
    empty=1
  fi
  local dir
  dir="$(dirname "$file")"
  [ -d "$dir" ] || fail "no such folder: $dir"
  # Built aside and linked into place: a half-made file never carries the name, and a file that
  # appeared meanwhile is not replaced.
  partial="$(mktemp "$dir/.create-database.XXXXXX")"
  trap 'rm -f "$partial"' EXIT
  {
    echo "BEGIN;"
    cat "$root/plugin/schema/sqlite.sql"
    settings_sql
    echo "COMMIT;"
  } | sqlite3 -bail "$partial" >/dev/null
  if [ "$empty" = 1 ]; then
    # Looked at again just before: one that was written to meanwhile, or a link turned elsewhere, is
    # not replaced.
    zero_byte_file "$file" && { [ "$file" = "$target" ] || [ "$(readlink -f -- "$target")" = "$file" ]; } \
      || fail "$target exists; not overwritten"
    mv -f -T "$partial" "$file"
  else
    ln "$partial" "$file" 2>/dev/null || fail "$target exists; not overwritten"
  fi
  chmod "$(printf '%o' $((0666 & ~$(umask))))" "$file"
}

# Statements in one transaction, where the settings' literals double their quotes and backslashes
# are plain characters.
settings_transaction() {
  echo "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'NO_BACKSLASH_ESCAPES');"
  echo "START TRANSACTION;"
  settings_sql
  "$@"
  echo "COMMIT;"
}

# The worklist sample's steps, when it is there, for today; else the sample.
refresh_worklist_sample_sql() {
  local accessions=(A1001 A1002 A1003)
  local present
  present="$("${client[@]}" --skip-column-names "$target" -e "SELECT COUNT(*) FROM MWL_REQUESTED_PROCEDURES
    WHERE accession_number IN ('${accessions[0]}', '${accessions[1]}', '${accessions[2]}')")" || fail "$target can't be read"
  if [ "$present" = 0 ]; then
    worklist_sample_sql
    return
  fi
  cat <<SQL
UPDATE MWL_SCHEDULED_STEPS S INNER JOIN MWL_REQUESTED_PROCEDURES R ON R.id = S.requested_procedure
  SET S.start_datetime = TIMESTAMP(CURRENT_DATE, TIME(S.start_datetime))
  WHERE R.accession_number IN ('${accessions[0]}', '${accessions[1]}', '${accessions[2]}');
SQL
}

update_mariadb() {
  local sample=true
  [ "$worklist_sample" = 0 ] || sample=refresh_worklist_sample_sql
  local statements
  statements="$(settings_transaction "$sample")" || exit 1
  # A failed statement ends the session before COMMIT: nothing of the update is kept.
  "${client[@]}" "$target" <<<"$statements" || fail "$target could not be updated; unchanged"
}

create_mariadb() {
  command -v mariadb >/dev/null || fail "the mariadb client is missing (scripts/install-deps.sh)"
  [[ "$target" =~ ^[A-Za-z0-9_]+$ ]] || fail "not a database name: $target"
  client=(mariadb --no-defaults --batch --user="$user")
  [ -z "$socket" ] || client+=(--socket="$socket")
  local lower
  lower="$("${client[@]}" --skip-column-names -e 'SELECT @@lower_case_table_names')" || fail "the server doesn't answer"
  [ "$lower" != 0 ] || fail "the server compares names with letter case (lower_case_table_names=0)"
  if [ "$update" = 1 ]; then
    update_mariadb
    return
  fi
  # CREATE DATABASE fails on an existing one: it is never overwritten.
  "${client[@]}" -e "CREATE DATABASE $target CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci" \
    || fail "$target exists or can't be created; not overwritten"
  local sample=true
  [ "$worklist_sample" = 0 ] || sample=worklist_sample_sql
  if ! {
    cat "$root/plugin/schema/mariadb.sql" "$root/plugin/schema/mariadb-level-views.sql"
    settings_transaction "$sample"
  } | "${client[@]}" "$target"; then
    "${client[@]}" -e "DROP DATABASE $target" || true
    fail "$target could not be filled; removed"
  fi
}

case "$backend" in
  sqlite) create_sqlite ;;
  mariadb) create_mariadb ;;
  *) usage ;;
esac
