#!/usr/bin/env bash
# Builds ZWIL as a user does, with a plain configure that needs no test
# framework, installs it into a staging folder, builds the packages of both
# programs and checks them: the Debian package passes lintian and installs,
# runs and removes cleanly (where dpkg may change the system, that is as
# root), and the Windows zip holds zwil.exe and a UTF-8 README with CR LF.
# Expects the Windows build of scripts/test.sh in build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "package test FAILED: $*" >&2
    exit 1
}

# dpkg refuses to start while another process holds its lock (an apt run of
# someone else); it is tried again for up to five minutes.
dpkg_waiting() {
    local tries=0 out
    while ! out=$(dpkg "$@" 2>&1); do
        if ! grep -qi "lock" <<<"$out" || [ $tries -ge 60 ]; then
            echo "$out" >&2
            return 1
        fi
        tries=$((tries + 1))
        sleep 5
    done
}

package() {
    local out
    out=$(cd "$1" && cpack -G "$2" 2>&1) || { echo "$out" >&2; fail "cpack -G $2 in $1"; }
}

# The README's install: a plain configure, GoogleTest out of reach.
plain=build/plain
rm -rf "$plain"
cmake -S . -B "$plain" --no-warn-unused-cli -DZWIL_WERROR=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null ||
    fail "a plain configure without GoogleTest"
cmake --build "$plain" -j "${JOBS:-$(nproc)}" >/dev/null || fail "the build of a plain configure"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install "$plain" --prefix /usr/local >/dev/null || fail "cmake --install"
for f in bin/zwil share/man/man1/zwil.1.gz share/doc/zwil/README share/doc/zwil/copyright; do
    [ -f "$staging/usr/local/$f" ] || fail "cmake --install put no usr/local/$f"
done
rm -rf "$staging"
trap - EXIT
echo "Plain build: configures, builds and installs without GoogleTest"

package "$plain" DEB
deb=$(ls -t "$plain"/zwil_*.deb | head -n 1)
[ -f "$deb" ] || fail "no Debian package was built"
contents=$(dpkg-deb -c "$deb")
for f in bin/zwil share/man/man1/zwil.1.gz share/doc/zwil/README share/doc/zwil/copyright \
         share/doc/zwil/changelog.gz; do
    grep -q "\./usr/$f\$" <<<"$contents" || fail "$deb holds no usr/$f"
done
! grep -q 'README\.md' <<<"$contents" || fail "$deb holds the developers' README.md"
if command -v lintian >/dev/null; then
    # Its notes too (-I): hardening and the like.
    findings=$(lintian -I "$deb" 2>&1 | grep -v 'running with root privileges') || true
    [ -z "$findings" ] || fail "lintian reports on $deb:"$'\n'"$findings"
    echo "Debian package: lintian reports nothing, notes included"
else
    echo "Debian package: lintian check SKIPPED: lintian is not installed"
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Debian package: built ($deb); install test SKIPPED: dpkg -i needs root"
elif { exec 9>/tmp/zwil-package-test.lock && flock 9; } &&
        dpkg-query -W -f='${Status}' zwil 2>/dev/null | grep -q ' installed$'; then
    echo "Debian package: built ($deb); install test SKIPPED: a package zwil is installed already"
else
    # The lock above keeps two test runs on one machine from installing and
    # removing the package under each other.
    trap 'dpkg -r zwil >/dev/null 2>&1 || true' EXIT
    dpkg_waiting -i "$deb" || fail "dpkg -i $deb"
    version=$(zwil --version) || fail "zwil --version after the install"
    [[ "$version" =~ ^ZWIL\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "zwil --version printed '$version'"
    [ -f /usr/share/man/man1/zwil.1.gz ] || fail "the manual page was not installed"
    dpkg_waiting -r zwil || fail "dpkg -r zwil"
    trap - EXIT
    [ ! -e /usr/bin/zwil ] || fail "/usr/bin/zwil is left after dpkg -r"
    [ ! -e /usr/share/man/man1/zwil.1.gz ] || fail "the manual page is left after dpkg -r"
    if dpkg-query -W -f='${Status}' zwil 2>/dev/null | grep -q ' installed$'; then
        fail "dpkg still lists zwil after dpkg -r"
    fi
    echo "Debian package: $deb installs, runs ($version) and removes cleanly"
fi

package build/windows ZIP
zip=$(ls -t build/windows/zwil-*.zip | head -n 1)
[ -f "$zip" ] || fail "no Windows zip was built"
python3 - "$zip" <<'EOF' || fail "$zip"
import sys, zipfile
names = {n.rsplit("/", 1)[-1]: n for n in zipfile.ZipFile(sys.argv[1]).namelist()}
assert set(names) == {"zwil.exe", "README.TXT"}, names
readme = zipfile.ZipFile(sys.argv[1]).read(names["README.TXT"])
# UTF-8 with the byte-order mark by which Notepad knows it: the umlauts
# read right whatever the ANSI code page.
assert readme.startswith(b"\xef\xbb\xbf"), "README.TXT has no UTF-8 byte-order mark"
assert "löscht" in readme.decode("utf-8"), "README.TXT lacks its umlauts"
assert readme.count(b"\n") == readme.count(b"\r\n") > 0, "README.TXT lines do not end with CR LF"
EOF
echo "Windows zip: $zip holds zwil.exe and README.TXT"
