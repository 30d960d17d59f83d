# outcome_for CODE: the outcome a pairing code asks for (see README.md).
#   expired | existing | damaged | unhealthy | nomarker | slow | exit:N | install
outcome_for() {
  local code=$1
  case $code in
    '') echo expired ;;
    EXPIRED*) echo expired ;;
    EXISTING*) echo existing ;;
    DAMAGED*) echo damaged ;;
    UNHEALTHY*) echo unhealthy ;;
    NOMARKER*) echo nomarker ;;
    SLOW*) echo slow ;;
    FAIL-*)
      local n=${code#FAIL-}
      # Only a plain number from 0 to 255 is an exit status.
      if [[ $n =~ ^[0-9]{1,3}$ ]] && ((10#$n <= 255)); then
        echo "exit:$((10#$n))"
      else
        echo install
      fi
      ;;
    *) echo install ;;
  esac
}
