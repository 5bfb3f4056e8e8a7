#!/usr/bin/env bash
# Signs a Windows program in place with an Authenticode signature (SHA-256),
# through osslsigncode:
#   sign_program.sh --certificate CERT --key KEY [--password-file FILE]
#                   [--timestamp URL] PROGRAM...
# CERT holds the signing certificate and the chain up to its authority (PEM or
# DER), KEY its private key (PEM or DER), FILE the key's password when it has
# one; URL is an RFC 3161 time-stamp server, so the signature outlives the
# certificate. The build runs it on the release programs when the operator
# gives PATCHER_SIGN_CERTIFICATE and PATCHER_SIGN_KEY (README, "Signing").
set -euo pipefail

certificate= key= password_file= timestamp=
while [ $# -gt 0 ]; do
  case $1 in
    --certificate) certificate=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --password-file) password_file=$2; shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "sign_program: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -n "$certificate" ] && [ -n "$key" ] && [ $# -gt 0 ] || {
  echo "usage: sign_program.sh --certificate CERT --key KEY [--password-file FILE] [--timestamp URL] PROGRAM..." >&2
  exit 2
}
command -v osslsigncode > /dev/null || { echo "sign_program: osslsigncode is not installed" >&2; exit 1; }

options=(-certs "$certificate" -key "$key" -h sha256 -n "Korvale Online")
[ -n "$password_file" ] && options+=(-readpass "$password_file")
[ -n "$timestamp" ] && options+=(-ts "$timestamp")
for program in "$@"; do
  signed="$program.signing"
  rm -f "$signed"
  # A signature already there (a program signed by an earlier build step) is replaced.
  if ! osslsigncode sign "${options[@]}" -in "$program" -out "$signed" > "$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign_program: $program could not be signed" >&2
    exit 1
  fi
  rm -f "$signed.log"
  chmod --reference="$program" "$signed"
  mv -f "$signed" "$program"
done
