#!/usr/bin/env bash
# The release's Authenticode signing step (tools/ci/windows/sign_program.sh),
# with a throw-away certificate made here whose key has a password: the signed
# program verifies against that certificate and still runs; one changed byte,
# or a signature by another key, fails the verification.
#   signing_test.sh PROGRAM WORK_DIR [EMULATOR]
set -euo pipefail
program=$1 work=$2 emulator=${3:-}
sign=$(cd "$(dirname "$0")/../../tools/ci/windows" && pwd)/sign_program.sh
rm -rf "$work" && mkdir -p "$work" && cd "$work"

fail() { echo "signing_test: $*" >&2; exit 1; }
certificate() {  # name: a self-signed code-signing certificate and its key
  openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Throw-away $1" -addext extendedKeyUsage=codeSigning \
    -passout file:password -keyout "$1.key" -out "$1.pem" 2> "$1.log" || { cat "$1.log" >&2; fail "no certificate"; }
}
verifies() {  # program certificate
  osslsigncode verify -CAfile "$2" -in "$1" > "$1.verify.log" 2>&1
}
printf 'a throw-away password\n' > password
certificate signer
certificate stranger

cp "$program" signed.exe
bash "$sign" --certificate signer.pem --key signer.key --password-file password signed.exe
verifies signed.exe signer.pem || { cat signed.exe.verify.log >&2; fail "the signed program does not verify"; }
[ -x signed.exe ] || fail "the signed program lost its permissions"
if [ -n "$emulator" ]; then
  [ "$("$emulator" signed.exe --version | tr -d '\r')" = 26 ] || fail "the signed program does not run"
fi

# One byte in the middle of the program, inside what the signature covers.
cp signed.exe changed.exe
python3 - changed.exe <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(0, 2)
    middle = f.tell() // 2
    f.seek(middle)
    byte = f.read(1)[0]
    f.seek(middle)
    f.write(bytes([byte ^ 0x01]))
PY
if verifies changed.exe signer.pem; then fail "a program changed after signing still verifies"; fi

cp "$program" other.exe
bash "$sign" --certificate stranger.pem --key stranger.key --password-file password other.exe
if verifies other.exe signer.pem; then fail "a program signed by another key verifies as the signer's"; fi
echo "signing_test: ok"
