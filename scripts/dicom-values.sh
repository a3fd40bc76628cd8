# shellcheck shell=bash
# Checks of the values the scripts write into a database, sourced by them. Each answers 0 when the
# value is fit.

# An AE title: 1 to 16 characters, no backslash (the value separator), no control character.
valid_ae_title() {
  [ "${#1}" -ge 1 ] && [ "${#1}" -le 16 ] && [[ "$1" != *\\* ]] && [[ ! "$1" =~ [[:cntrl:]] ]]
}

# A host: 1 to 64 characters (the column's width), no blank or control character.
valid_host() {
  [ "${#1}" -ge 1 ] && [ "${#1}" -le 64 ] && [[ ! "$1" =~ [[:space:][:cntrl:]] ]]
}

# A TCP port: 1 to 65535, decimal.
valid_port() {
  [[ "$1" =~ ^[1-9][0-9]{0,4}$ ]] && [ "$1" -le 65535 ]
}

# AE=HOST:PORT, each part fit.
valid_application() {
  [[ "$1" =~ ^([^=]+)=(.+):([^:]+)$ ]] || return 1
  local ae="${BASH_REMATCH[1]}" host="${BASH_REMATCH[2]}" port="${BASH_REMATCH[3]}"
  valid_ae_title "$ae" && valid_host "$host" && valid_port "$port"
}
