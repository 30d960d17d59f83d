#!/bin/bash
# Development installer: stands in for the release installer so that every
# outcome the setup program knows can be tried without a service behind it.
# The pairing code chooses the outcome (README.md). It writes nothing outside
# $HOME/.vesk, never keeps the code itself, and logs to
# $HOME/.vesk/logs/install.log (readable by the user only).
#
# Started by the setup program as `/bin/bash core/install-r14.2.sh` with the
# payload folder as its working folder and VESK_PAIRING_CODE in the
# environment; VESK_R142_LAB=1 marks a lab install into a throw-away HOME.
set -u
umask 077

# A companion file that cannot be read is a damaged payload.
for lib in core/lib/outcomes.sh core/lib/device.sh; do
  source "$lib" || { echo "Cannot read $lib"; exit 20; }
done

readonly code=${VESK_PAIRING_CODE-}
readonly version=$(<core/VERSION)

if [[ ${HOME-} != /* || ! -d ${HOME-} ]]; then
  echo "The home folder is unusable: '${HOME-}'"
  exit 3
fi
readonly root=$HOME/.vesk
# A link would let the install write somewhere else than the home folder; the
# log is appended to, so a linked log would grow whatever file it points at.
for part in "$root" "$root/state" "$root/runtime" "$root/logs" "$root/logs/install.log"; do
  if [[ -L $part ]]; then
    echo "Refusing to follow the link $part"
    exit 3
  fi
done

log() {
  mkdir -p "$root/logs" && printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$*" >>"$root/logs/install.log"
}

if [[ -e $root/state/device.json || -e $root/runtime/v1/browser-bridge ]]; then
  log "existing installation found; nothing replaced"
  echo "An existing installation was found in $root"
  exit 12
fi

outcome=$(outcome_for "$code")
log "installer $version: outcome '$outcome'"
case $outcome in
  expired) echo "The pairing code was not accepted"; exit 6 ;;
  existing) echo "An existing installation was found"; exit 12 ;;
  damaged) echo "A payload file failed its check"; exit 20 ;;
  nomarker) echo "Finished without confirming the pairing"; exit 0 ;;
  exit:*) echo "Failing on request"; exit "${outcome#exit:}" ;;
  slow) echo "Taking our time"; sleep 5 ;;
esac

if ! write_device_record "$root/state" "$code" "$version" "${VESK_R142_LAB-}"; then
  log "could not write the device record"
  echo "Could not write $root/state/device.json"
  exit 3
fi

if [[ $outcome == unhealthy ]]; then
  log "installed; connection health not verified"
  echo "Installed, but the connection could not be checked"
  exit 7
fi

log "installed and paired"
if [[ ${VESK_R142_LAB-} == 1 ]]; then
  echo "R14.2_ISOLATED_INSTALL_PAIRING_PASS"
else
  echo "VESK_MAC_R14_2_INSTALL_PASS"
fi
exit 0
