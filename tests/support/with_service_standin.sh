#!/usr/bin/env bash
# Runs a Windows test program under Wine beside a local HTTPS stand-in for the
# maker's service (service_standin.py), with certificates made here:
#   - a test CA, a server certificate for localhost / 127.0.0.1 signed by it;
#   - the installer helper (fake_installer.exe beside the test) signed by a
#     code-signing certificate of that CA ("Ostrel Test Publisher", which the
#     test names as the expected publisher), by one of that CA for another
#     publisher, by a self-signed certificate, signed and then altered, and
#     unsigned, all in ROOT/files/.
# The program learns where everything is from the environment:
#   OSTREL_STANDIN_PORT, OSTREL_STANDIN_ROOT (Windows path of the served folder),
#   OSTREL_TEST_CA (Windows path of the CA in DER form; the test adds it to the
#   prefix's ROOT store itself).
#   with_service_standin.sh TEST_EXE [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
exe=$1
shift
for tool in openssl osslsigncode python3; do
  command -v "$tool" >/dev/null || { echo "with_service_standin: $tool missing (tools/setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/ostrel-standin.XXXXXX)
standin=""
cleanup() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null && wait "$standin" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# In a subshell: the test itself runs in the caller's folder.
make_certs() (
  cd "$work" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Ostrel Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" || exit 1
  openssl x509 -in ca.pem -outform DER -out ca.der || exit 1
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" || exit 1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile server.ext || exit 1
  openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj "/CN=Ostrel Test Publisher" || exit 1
  printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\nbasicConstraints=CA:FALSE\n' > sign.ext
  openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sign.pem -days 2 \
    -extfile sign.ext || exit 1
  cat sign.pem ca.pem > sign-chain.pem
  # The same CA's code-signing certificate for another publisher.
  openssl req -newkey rsa:2048 -nodes -keyout other.key -out other.csr -subj "/CN=Ostrel Test Stranger" || exit 1
  openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out other.pem -days 2 \
    -extfile sign.ext || exit 1
  cat other.pem ca.pem > other-chain.pem
  openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj "/CN=Somebody Else" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" || exit 1
) >/dev/null 2>&1

make_installers() {
  local installer files
  installer="$(dirname "$exe")/fake_installer.exe"
  files="$work/www/files"
  mkdir -p "$files" || return 1
  [ -f "$installer" ] || { echo "with_service_standin: $installer missing" >&2; return 1; }
  cp "$installer" "$files/unsigned.exe"
  osslsigncode sign -certs "$work/sign-chain.pem" -key "$work/sign.key" -h sha256 \
    -in "$installer" -out "$files/trusted.exe" >/dev/null || return 1
  osslsigncode sign -certs "$work/other-chain.pem" -key "$work/other.key" -h sha256 \
    -in "$installer" -out "$files/otherpublisher.exe" >/dev/null || return 1
  osslsigncode sign -certs "$work/self.pem" -key "$work/self.key" -h sha256 \
    -in "$installer" -out "$files/selfsigned.exe" >/dev/null || return 1
  # One byte of the code changed after signing.
  cp "$files/trusted.exe" "$files/altered.exe"
  printf '\x90' | dd of="$files/altered.exe" bs=1 seek=1100 conv=notrunc status=none
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

make_certs || { echo "with_service_standin: openssl failed" >&2; exit 1; }
make_installers || { echo "with_service_standin: signing failed" >&2; exit 1; }
python3 "$here/service_standin.py" --root "$work/www" --cert "$work/server.pem" --key "$work/server.key" \
  --port-file "$work/port" &
standin=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "with_service_standin: the stand-in did not start" >&2; exit 1; }

export OSTREL_STANDIN_PORT
OSTREL_STANDIN_PORT=$(cat "$work/port")
export OSTREL_STANDIN_ROOT
OSTREL_STANDIN_ROOT=$(winpath "$work/www")
export OSTREL_TEST_CA
OSTREL_TEST_CA=$(winpath "$work/ca.der")
"$top/tools/wine-run" "$exe" "$@"
