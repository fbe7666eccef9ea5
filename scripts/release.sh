#!/usr/bin/env bash
# Builds the release an operator hands out: build/release/Nelvora.exe, the
# win32 preset built clean with the operator's settings, and
# build/release/SHA256SUMS. With a code-signing certificate the exe is signed
# before its checksum is taken.
#   scripts/release.sh [-DName=Value ...]
# Name: one of the operator settings below. Environment:
#   NELVORA_SIGN_PFX            PKCS#12 file with the certificate and its key; unset: unsigned
#   NELVORA_SIGN_PASS           its password
#   NELVORA_SIGN_URL            the operator's web address, shown with the signature
#   NELVORA_SIGN_TIMESTAMP_URL  RFC 3161 time-stamp server; unset: no time stamp
# The release appears whole or not at all: it is made in a staging folder and
# moved into place at the end; a failed run leaves an earlier release as it was.
set -euo pipefail

# The operator settings of CMakeLists.txt; anything else would be a typo or
# would change what the program is.
settings=(ProviderPrefixes SupportContacts CheckHost SmtpHost MailFrom AutoReportRecipient DialogReportRecipient
  SmtpSendTimeout)

fail() {
  echo "release: $*" >&2
  exit 1
}

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
  echo "Operator settings: ${settings[*]}"
}

defines=()
add_define() {
  local name="${1%%=*}"
  [[ "$1" == *=* ]] || fail "-D$1: expected -DName=Value"
  name="${name%%:*}"
  local known
  for known in "${settings[@]}"; do
    if [ "$name" = "$known" ]; then
      defines+=("-D$1")
      return
    fi
  done
  fail "-D$1: $name is not an operator setting (${settings[*]})"
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    -D)
      [ $# -ge 2 ] || fail "-D needs Name=Value"
      add_define "$2"
      shift 2
      ;;
    -D*)
      add_define "${1#-D}"
      shift
      ;;
    *) fail "unknown argument '$1' (scripts/release.sh --help)" ;;
  esac
done

# The certificate file is named relative to where the script was started.
pfx=""
if [ -n "${NELVORA_SIGN_PFX:-}" ]; then
  pfx="$(realpath -m -- "$NELVORA_SIGN_PFX")"
fi
# The password stays in this shell: only the two commands that read the
# certificate get it, never the build's compilers and tools.
pass="${NELVORA_SIGN_PASS:-}"
export -n NELVORA_SIGN_PASS 2>/dev/null || true

cd "$(dirname "$0")/.."
root="$PWD"
release="$root/build/release"
staging="$root/build/release.staging"
work="$root/build/release-build"

# An earlier release set aside by a run that was stopped goes back first.
restore_earlier() {
  if [ -e "$release.old" ] && [ ! -e "$release" ]; then
    mv "$release.old" "$release"
  fi
  rm -rf "$release.old"
}
restore_earlier
rm -rf "$staging"
mkdir -p "$staging"
done_ok=false
cleanup() {
  if ! $done_ok; then
    rm -rf "$staging"
    restore_earlier
    echo "release: failed; build/release/ is as it was before" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

./scripts/setup.sh

# Checks the certificate before the build, so that a wrong password or file
# ends the run at once. The password goes to openssl through the environment
# and to osslsigncode through a pipe: never on a command line, never in a file.
signer=""
check_certificate() {
  [ -e "$pfx" ] || fail "NELVORA_SIGN_PFX: no such file: $pfx"
  { [ -f "$pfx" ] && [ -r "$pfx" ]; } || fail "NELVORA_SIGN_PFX: cannot read $pfx"
  local cert errors="$staging/openssl.err"
  if ! cert="$(NELVORA_SIGN_PASS="$pass" openssl pkcs12 -in "$pfx" -passin env:NELVORA_SIGN_PASS \
    -nokeys -clcerts 2>"$errors")"; then
    # Files exported by older systems use ciphers that OpenSSL 3 keeps in its
    # legacy provider.
    if grep -qi 'unsupported' "$errors"; then
      cert="$(NELVORA_SIGN_PASS="$pass" openssl pkcs12 -legacy -in "$pfx" -passin env:NELVORA_SIGN_PASS \
        -nokeys -clcerts 2>"$errors")" || true
    fi
  fi
  if [ -z "$cert" ]; then
    if grep -qi 'invalid password\|mac verify' "$errors"; then
      if [ -z "$pass" ]; then
        fail "$pfx needs a password: set NELVORA_SIGN_PASS"
      fi
      fail "wrong password for $pfx (NELVORA_SIGN_PASS)"
    elif [ -s "$errors" ]; then
      local reason
      reason="$(sed -n 's/.*:error:[0-9A-Fa-f]*:\([^:]*\):[^:]*:\([^:]*\).*/\1: \2/p' "$errors" | head -n 1)"
      fail "$pfx is not a PKCS#12 file that openssl can read${reason:+ (openssl: $reason)}"
    fi
    fail "$pfx holds no certificate that goes with its key"
  fi
  signer="$(openssl x509 -noout -subject <<<"$cert")"
  signer="${signer#subject=}"
  local usage
  usage="$(openssl x509 -noout -ext extendedKeyUsage <<<"$cert" 2>/dev/null)" || true
  grep -q 'Code Signing' <<<"$usage" ||
    fail "the certificate of $signer is not for code signing: its extended key usage lacks Code Signing (1.3.6.1.5.5.7.3.3)"
  local not_before not_after
  not_before="$(openssl x509 -noout -startdate <<<"$cert")"
  not_after="$(openssl x509 -noout -enddate <<<"$cert")"
  openssl x509 -noout -checkend 0 <<<"$cert" >/dev/null ||
    fail "the certificate of $signer expired on ${not_after#notAfter=}"
  [ "$(date -d "${not_before#notBefore=}" +%s)" -le "$(date +%s)" ] ||
    fail "the certificate of $signer is valid only from ${not_before#notBefore=}"
}
if [ -n "$pfx" ]; then
  check_certificate
else
  echo "release: NELVORA_SIGN_PFX is not set: the release will NOT be signed"
fi

# Nothing in the exe carries a date; should a tool in the chain want one, it
# takes the commit's.
commit=""
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  commit="$(git -C "$root" rev-parse HEAD)"
  export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
  if [ -n "$(git -C "$root" status --porcelain)" ]; then
    echo "release: warning: the work tree has changes that are not committed; this build is not commit $commit"
  fi
fi

# A fresh folder: no setting of an earlier run survives in its cache.
rm -rf "$work"
cmake --preset win32 -B "$work" "${defines[@]}" >"$staging/configure.log" 2>&1 || {
  cat "$staging/configure.log" >&2
  fail "configuring the win32 build failed"
}
cmake --build "$work" --target Nelvora --parallel 2 || fail "the win32 build failed"

exe="$staging/Nelvora.exe"
if [ -n "$pfx" ]; then
  sign_args=(-pkcs12 "$pfx" -h sha256 -n "Nelvora")
  [ -z "${NELVORA_SIGN_URL:-}" ] || sign_args+=(-i "$NELVORA_SIGN_URL")
  [ -z "${NELVORA_SIGN_TIMESTAMP_URL:-}" ] || sign_args+=(-ts "$NELVORA_SIGN_TIMESTAMP_URL")
  # The pipe that -readpass reads lives only as long as the command it is
  # written on.
  if [ -n "$pass" ]; then
    sign_args+=(-readpass)
    osslsigncode sign "${sign_args[@]}" <(printf '%s' "$pass") -in "$work/Nelvora.exe" -out "$exe"
  else
    osslsigncode sign "${sign_args[@]}" -in "$work/Nelvora.exe" -out "$exe"
  fi >"$staging/sign.log" 2>&1 || {
    cat "$staging/sign.log" >&2
    fail "signing with $pfx failed"
  }
else
  cp "$work/Nelvora.exe" "$exe"
fi
chmod 0644 "$exe"
(cd "$staging" && sha256sum Nelvora.exe >SHA256SUMS)
rm -f "$staging"/*.log "$staging"/*.err

# Into place: the earlier release goes only once the new one is whole.
rm -rf "$release.old"
[ ! -e "$release" ] || mv "$release" "$release.old"
mv "$staging" "$release"
rm -rf "$release.old"
done_ok=true

echo "release: build/release/Nelvora.exe and build/release/SHA256SUMS${commit:+, from commit $commit}"
# The command to publish with the release, quoted for a shell.
repeat="scripts/release.sh"
for define in "${defines[@]}"; do
  repeat+=" '${define//\'/\'\\\'\'}'"
done
echo "release: made with: $repeat"
cat "$release/SHA256SUMS"
if [ -n "$pfx" ]; then
  echo "release: signed by $signer${NELVORA_SIGN_TIMESTAMP_URL:+, time-stamped by $NELVORA_SIGN_TIMESTAMP_URL}"
else
  echo "release: NOT SIGNED (NELVORA_SIGN_PFX is not set): subscribers will see an unknown publisher"
fi
