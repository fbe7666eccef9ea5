#!/usr/bin/env bash
# Tests of scripts/release.sh, each in its own copy of the source tree so that
# the developer's build/release/ is never touched. Certificates are throwaway
# ones made here; no time-stamp server is ever named.
#   release_test.sh unsigned|signed|failures SOURCE_DIR WORK_DIR OBJDUMP
# unsigned  a release without a certificate, built in one folder;
# signed    a signed release of the same settings, built later in another
#           folder, in another time zone, locale and umask: its build must be
#           byte for byte the first one, and its signature must fit that build;
# failures  each error ends the run with its message and leaves build/release/
#           as it was: absent, or an earlier release untouched.
set -euo pipefail
what="$1"
source_dir="$2"
work="$3"
objdump="$4"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Operator settings with blanks and Cyrillic, to see them reach the program intact.
settings=(-DSmtpHost=mail.operator.example -D "CheckHost=192.0.2.1"
  "-DSupportContacts=тел. +7 (000) 111-22-33, e-mail: help@operator.example")
first="$work/first/nelvora"
second="$work/second folder/source tree"
# Made afresh each run, so that finding it in a file means that the run wrote it.
password="correct horse $(od -An -N6 -tx1 /dev/urandom | tr -d ' \n') \"battery\""

copy_tree() {
  rm -rf "$1"
  mkdir -p "$1"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# make_pfx NAME EKU DAYS [PASSWORD]: a self-signed certificate and its key in
# NAME.pem and NAME.pfx; DAYS -1 gives one that has expired.
make_pfx() {
  local name="$1" eku="$2" days="$3"
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "/CN=Nelvora Release Test/O=Orvesk Test" \
    -out "$name.csr" 2>/dev/null
  printf 'extendedKeyUsage=%s\nkeyUsage=critical,digitalSignature\n' "$eku" >"$name.ext"
  openssl x509 -req -in "$name.csr" -key "$name.key" -days "$days" -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  PFX_PASS="${4-$password}" openssl pkcs12 -export -inkey "$name.key" -in "$name.pem" -out "$name.pfx" \
    -passout env:PFX_PASS
}

check_exe() {
  cmake -DEXE="$1" -DOBJDUMP="$objdump" -DBITS=4 -DSOURCE_DIR="$2" -DBINARY_DIR="$2/build/release-build" \
    -P "$source_dir/tests/package/check_exe.cmake" || fail "$1 fails the package checks"
}

# The release folder holds exactly the exe and its checksum, and the
# checksum is right; the settings are in the program.
check_release() {
  local tree="$1"
  [ "$(ls -A "$tree/build/release")" = "$(printf 'Nelvora.exe\nSHA256SUMS')" ] ||
    fail "build/release holds: $(ls -A "$tree/build/release" | tr '\n' ' ')"
  grep -Eqx '[0-9a-f]{64}  Nelvora\.exe' "$tree/build/release/SHA256SUMS" ||
    fail "SHA256SUMS is not one sha256sum line: $(cat "$tree/build/release/SHA256SUMS")"
  (cd "$tree/build/release" && sha256sum -c SHA256SUMS) || fail "sha256sum -c fails"
  [ ! -e "$tree/build/release.staging" ] || fail "the staging folder was left behind"
  local text
  for text in "mail.operator.example" "192.0.2.1" "тел. +7 (000) 111-22-33, e-mail: help@operator.example"; do
    grep -aqF "$text" "$tree/build/release/Nelvora.exe" || fail "the setting \"$text\" is not in the program"
  done
  check_exe "$tree/build/release/Nelvora.exe" "$tree"
}

# On a difference, show where: the bytes and the PE headers.
compare_builds() {
  if ! cmp "$1" "$2"; then
    cmp -l "$1" "$2" | head -n 20 >&2
    diff <("$objdump" -p "$1") <("$objdump" -p "$2") | head -n 40 >&2
    fail "two builds of one commit differ"
  fi
}

case "$what" in
  unsigned)
    copy_tree "$first"
    (cd "$first" && umask 022 && TZ=UTC LC_ALL=C env -u NELVORA_SIGN_PFX ./scripts/release.sh "${settings[@]}") \
      >"$work/first.log" 2>&1 || {
      cat "$work/first.log"
      fail "release.sh failed"
    }
    cat "$work/first.log"
    grep -q "NOT SIGNED" "$work/first.log" || fail "release.sh does not say that the release is unsigned"
    grep -qxF "release: made with: scripts/release.sh '-DSmtpHost=mail.operator.example' '-DCheckHost=192.0.2.1' \
'-DSupportContacts=тел. +7 (000) 111-22-33, e-mail: help@operator.example'" "$work/first.log" ||
      fail "release.sh does not print the command that made the release"
    check_release "$first"
    headers="$("$objdump" -p "$first/build/release/Nelvora.exe")"
    grep -q "Entry 4 00000000 00000000 Security Directory" <<<"$headers" ||
      fail "the unsigned release carries a signature"
    ;;

  signed)
    [ -f "$first/build/release/Nelvora.exe" ] || fail "no first release (release.unsigned)"
    copy_tree "$second"
    rm -rf "$work/cert"
    mkdir -p "$work/cert"
    (cd "$work/cert" && make_pfx signing codeSigning 2)
    # The certificate is named relative to the folder the script starts in.
    (cd "$work/cert" && umask 077 && TZ=Asia/Vladivostok LC_ALL=ru_RU.UTF-8 NELVORA_SIGN_PFX=signing.pfx \
      NELVORA_SIGN_PASS="$password" NELVORA_SIGN_URL=https://operator.example/nelvora \
      "$second/scripts/release.sh" "${settings[@]}") >"$work/second.log" 2>&1 || {
      cat "$work/second.log"
      fail "release.sh failed"
    }
    cat "$work/second.log"
    exe="$second/build/release/Nelvora.exe"
    grep -q "signed by CN = Nelvora Release Test, O = Orvesk Test" "$work/second.log" ||
      fail "release.sh does not name the signer"
    if grep -rqF -- "$password" "$work/second.log" "$work/first.log" "$second" "$first"; then
      fail "the password was printed or written to disk"
    fi
    check_release "$second"

    osslsigncode verify -CAfile "$work/cert/signing.pem" -in "$exe" >"$work/verify.log" 2>&1 || {
      cat "$work/verify.log"
      fail "osslsigncode verify fails"
    }
    cat "$work/verify.log"
    for line in "Signature verification: ok" "Subject: /CN=Nelvora Release Test/O=Orvesk Test" \
      "Message digest algorithm  : SHA256" "Text description: Nelvora" \
      "URL description: https://operator.example/nelvora"; do
      grep -qF "$line" "$work/verify.log" || fail "osslsigncode verify does not show \"$line\""
    done

    # Two clean builds, in two folders, at two times: the same bytes.
    compare_builds "$first/build/release/Nelvora.exe" "$second/build/release-build/Nelvora.exe"
    # What a subscriber does: the operator's signature put onto the first,
    # unsigned build gives the operator's file byte for byte.
    rm -f "$work/signature.p7" "$work/rebuilt.exe"
    osslsigncode extract-signature -in "$exe" -out "$work/signature.p7" >/dev/null
    osslsigncode attach-signature -sigin "$work/signature.p7" -CAfile "$work/cert/signing.pem" \
      -in "$first/build/release/Nelvora.exe" -out "$work/rebuilt.exe" >/dev/null ||
      fail "the signature does not fit the first build"
    cmp "$work/rebuilt.exe" "$exe" || fail "first build + signature is not the signed release"
    ;;

  failures)
    tree="$work/failures/nelvora"
    certs="$work/failures/certs"
    copy_tree "$tree"
    rm -rf "$certs"
    mkdir -p "$certs"
    (
      cd "$certs"
      make_pfx good codeSigning 2
      make_pfx tls serverAuth,clientAuth 2
      make_pfx expired codeSigning -1
    )
    wrong='wrong-pass-Zq9'
    # name | NELVORA_SIGN_PFX | NELVORA_SIGN_PASS (- for unset) | argument | expected message
    cases=(
      "missing file|$certs/absent.pfx|$password||NELVORA_SIGN_PFX: no such file: $certs/absent.pfx"
      "wrong password|$certs/good.pfx|$wrong||wrong password for $certs/good.pfx"
      "no password|$certs/good.pfx|-||needs a password: set NELVORA_SIGN_PASS"
      "not PKCS#12|$certs/good.pem|$password||is not a PKCS#12 file"
      "not for code signing|$certs/tls.pfx|$password||is not for code signing"
      "expired|$certs/expired.pfx|$password||expired on"
      "not a setting|||-DNELVORA_TEST_BUILD=ON|NELVORA_TEST_BUILD is not an operator setting"
      "build fails|||-DProviderPrefixes=10.77.|configuring the win32 build failed"
    )
    for entry in "${cases[@]}"; do
      IFS='|' read -r name pfx pass arg expected <<<"$entry"
      for before in none earlier; do
        rm -rf "$tree/build/release" "$tree/build/release.staging"
        if [ "$before" = earlier ]; then
          mkdir -p "$tree/build/release"
          echo "an earlier release" >"$tree/build/release/Nelvora.exe"
          echo "its checksum" >"$tree/build/release/SHA256SUMS"
        fi
        env_args=(-u NELVORA_SIGN_PFX -u NELVORA_SIGN_PASS)
        [ -z "$pfx" ] || env_args+=("NELVORA_SIGN_PFX=$pfx")
        [ "$pass" = "-" ] || env_args+=("NELVORA_SIGN_PASS=$pass")
        rc=0
        env "${env_args[@]}" "$tree/scripts/release.sh" ${arg:+"$arg"} >"$work/failure.log" 2>&1 || rc=$?
        echo "--- $name, $before before: exit $rc"
        cat "$work/failure.log"
        [ "$rc" -ne 0 ] || fail "$name: release.sh succeeded"
        grep -qF -- "$expected" "$work/failure.log" || fail "$name: no message \"$expected\""
        if grep -qF -- "$password" "$work/failure.log" || grep -qF -- "$wrong" "$work/failure.log"; then
          fail "$name: a password was printed"
        fi
        [ ! -e "$tree/build/release.staging" ] || fail "$name: the staging folder was left behind"
        if [ "$before" = none ]; then
          [ ! -e "$tree/build/release" ] || fail "$name: left $(ls -A "$tree/build/release" | tr '\n' ' ') in build/release"
        else
          [ "$(ls -A "$tree/build/release" | tr '\n' ' ')" = "Nelvora.exe SHA256SUMS " ] &&
            [ "$(cat "$tree/build/release/Nelvora.exe")" = "an earlier release" ] &&
            [ "$(cat "$tree/build/release/SHA256SUMS")" = "its checksum" ] ||
            fail "$name: the earlier release was changed"
        fi
      done
    done
    ;;

  *) fail "unknown test $what" ;;
esac
echo "release test $what: passed"
