# write_device_record FOLDER CODE VERSION LAB: writes FOLDER/device.json in one
# step (a temporary file renamed into place). The record names the pairing by
# a salted SHA-256 digest of the code; the code itself is never stored.
write_device_record() {
  local folder=$1 code=$2 version=$3 lab=$4
  local digest
  digest=$(printf 'vesk-pairing:%s' "$code" | sha256sum) || return 1
  digest=${digest%% *}
  mkdir -p "$folder" || return 1
  local temporary
  temporary=$(mktemp "$folder/.device.XXXXXX") || return 1
  local lab_json=false
  [[ $lab == 1 ]] && lab_json=true
  if ! printf '{"schema":1,"version":"%s","pairing":"sha256:%s","lab":%s,"installedAt":"%s"}\n' \
    "$version" "$digest" "$lab_json" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$temporary"; then
    rm -f "$temporary"
    return 1
  fi
  mv -f "$temporary" "$folder/device.json"
}
