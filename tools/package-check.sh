#!/usr/bin/env bash
# Checks the packages that tools/package.sh wrote into dist/ the way an
# administrator meets them: lintian, installation with apt (which pulls the
# dependencies), the installed files and programs, and removal, which must
# leave the data alone. Installs and removes the packages relayer and
# relayerd on this machine: run it on a Debian 12 machine or container made
# for it (root, or sudo).
#
#   tools/package-check.sh           # on this machine
#   tools/package-check.sh --fresh   # also in a new minimal Debian 12 (mmdebstrap,
#                                    # needs the Debian mirror; about 3 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=false
[ "${1:-}" = "--fresh" ] && fresh=true

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

shopt -s nullglob
debs=(dist/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected the two packages relayer and relayerd in dist/ (run tools/package.sh)"

# systemd-analyze scores the unit's hardening; it comes with systemd.
tools=(lintian desktop-file-utils systemd)
$fresh && tools+=(mmdebstrap)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

step "lintian"
# Errors fail the check; warnings are printed (the README lists the ones that stay).
lintian --fail-on error "${debs[@]}"

step "contents"
contents=$(for deb in "${debs[@]}"; do dpkg-deb --contents "$deb"; done | awk '{print $NF}' | sed 's|^\./|/|')
doc=/usr/share/doc/relayerd
for path in /usr/bin/relayer /usr/bin/relayerd /lib/systemd/system/relayerd.service \
  /etc/default/relayerd /usr/share/applications/relayer.desktop \
  /usr/share/icons/hicolor/scalable/apps/relayer.svg /usr/share/icons/hicolor/256x256/apps/relayer.png \
  /usr/share/man/man1/relayer.1.gz /usr/share/man/man8/relayerd.8.gz /usr/share/man/man5/relayerd.json.5.gz \
  /usr/share/doc/relayer/copyright $doc/copyright /usr/share/doc/relayer/changelog.Debian.gz \
  $doc/changelog.Debian.gz $doc/README.Debian $doc/configuration.md $doc/metrics.md $doc/surgard.md \
  $doc/examples/config.schema.json $doc/examples/data/config.json $doc/examples/data/replacing/Example.json \
  $doc/examples/prometheus/prometheus.yml $doc/examples/prometheus/relayer-rules.yml; do
  grep -qx "$path" <<<"$contents" || fail "no package holds $path"
done
if grep -q '^/usr/share/man/man1/relayerd' <<<"$contents"; then fail "relayerd's page is in section 1, not 8"; fi
relayerd_deb=$(ls dist/relayerd_*.deb)
conffiles=$(dpkg-deb --info "$relayerd_deb" conffiles 2>/dev/null || true)
[ "$conffiles" = "/etc/default/relayerd" ] || fail "relayerd's conffiles are '$conffiles', not /etc/default/relayerd"
dpkg-deb --fsys-tarfile "$relayerd_deb" | tar -xOf - ./etc/default/relayerd | grep -qx 'RELAYERD_ARGS=""' ||
  fail "/etc/default/relayerd does not set RELAYERD_ARGS=\"\""
if grep -q '^/var/lib' <<<"$contents"; then fail "a package owns files below /var/lib"; fi

step "apt-get install ${debs[*]}"
if ! $sudo apt-get install -y -qq --no-install-recommends "${debs[@]/#/./}"; then
  # Stale package lists: fetch them once and try again.
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${debs[@]/#/./}"
fi

step "installed programs"
version=$(dpkg-query -W -f='${Version}' relayerd)
upstream=${version%-*}
[ "$(dpkg-query -W -f='${Version}' relayer)" = "$version" ] || fail "relayer and relayerd carry different versions"
for program in relayer relayerd; do
  printed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" --version)
  [ "$printed" = "Relayer $upstream" ] || fail "$program --version printed '$printed', the package is $version"
  echo "$program --version: $printed"
done
desktop-file-validate /usr/share/applications/relayer.desktop
for page in man1/relayer.1 man8/relayerd.8 man5/relayerd.json.5; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/$page.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
unit=/lib/systemd/system/relayerd.service
systemd-analyze verify "$unit"
echo "systemd-analyze verify relayerd.service: no complaint"
grep -qx 'EnvironmentFile=-/etc/default/relayerd' "$unit" || fail "the unit does not read /etc/default/relayerd"
grep -qx 'ExecStart=/usr/bin/relayerd --data-dir /var/lib/relayer $RELAYERD_ARGS' "$unit" ||
  fail "the unit's ExecStart does not take \$RELAYERD_ARGS"
# The hardening, scored as systemd scores it (0 best, 10 worst); 3.7 before
# the unit closed system calls, /proc, devices and W^X memory.
exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 | sed -n 's/.*Overall exposure level for relayerd.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure level is $exposure, above 2.0"
echo "systemd-analyze security --offline=yes relayerd.service: $exposure"
work=$(mktemp -d)
trap '$sudo rm -rf "$work"' EXIT
cp -r examples/data "$work/data"
/usr/bin/relayerd --check --data-dir "$work/data" >"$work/check.txt" ||
  fail "relayerd --check on a copy of examples/data: $(cat "$work/check.txt")"
echo "relayerd --check --data-dir <copy of examples/data>: exit 0"

# The service as its unit runs it, as far as a machine without systemd allows:
# an unprivileged user, HOME inside the data directory, SIGTERM ends it with 0.
service_dir="$work/service"
chmod 0711 "$work"
cp -r examples/data "$service_dir"
$sudo chown -R nobody:nogroup "$service_dir"
$sudo chmod 0700 "$service_dir"
$sudo env -i PATH=/usr/bin:/bin HOME="$service_dir" XDG_CONFIG_HOME="$service_dir/.config" \
  XDG_DATA_HOME="$service_dir/.local/share" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/bin/relayerd --data-dir "$service_dir" >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 300); do
  $sudo grep -q "relayers loaded" "$work/service.out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "relayers loaded" "$work/service.out" || fail "relayerd did not start: $(cat "$work/service.out")"
# env and setpriv exec: the job is relayerd itself (or sudo, which passes the signal on).
$sudo kill -TERM "$service_pid"
service_status=0
wait "$service_pid" || service_status=$?
[ "$service_status" -eq 0 ] || fail "relayerd exited with $service_status on SIGTERM: $(cat "$work/service.out")"
$sudo grep -q "Program closed" "$service_dir/10Mlogs.txt" || fail "no \"Program closed\" in the program log"
echo "relayerd as user nobody: started, $(grep -o '[0-9]* relayers loaded' "$work/service.out"), SIGTERM: exit 0"

# The desktop program starts from the package (offscreen: no display needed)
# and writes its first log line.
desktop_home="$work/home"
mkdir -p "$desktop_home"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$desktop_home" XDG_CONFIG_HOME="$desktop_home/.config" \
  XDG_DATA_HOME="$desktop_home/.local/share" QT_QPA_PLATFORM=offscreen \
  /usr/bin/relayer >"$work/desktop.out" 2>&1 &
desktop_pid=$!
desktop_log="$desktop_home/.local/share/Relayer/10Mlogs.txt"
for _ in $(seq 300); do
  grep -q "Start program" "$desktop_log" 2>/dev/null && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$desktop_pid" 2>/dev/null || true
wait "$desktop_pid" 2>/dev/null || true
grep -q "Start program" "$desktop_log" 2>/dev/null || fail "relayer did not start: $(cat "$work/desktop.out")"
echo "relayer: started on the offscreen platform"

# The service's data directory, if this machine has none yet: removal leaves it.
data_dir=""
if [ ! -e /var/lib/relayer ]; then
  data_dir=/var/lib/relayer
  $sudo cp -r examples/data "$data_dir"
fi

step "dpkg -r relayer relayerd"
$sudo dpkg -r relayer relayerd >/dev/null
for program in relayer relayerd; do
  [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after dpkg -r"
done
[ ! -e /lib/systemd/system/relayerd.service ] || fail "the unit is still there after dpkg -r"
if [ -n "$data_dir" ]; then
  [ -f "$data_dir/config.json" ] || fail "dpkg -r removed $data_dir"
  # Packages with maintainer scripts stay as configuration files until purged.
  mapfile -t left < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' relayer relayerd 2>/dev/null |
    awk '$1 == "config-files" {print $2}')
  [ ${#left[@]} -eq 0 ] || $sudo dpkg --purge "${left[@]}" >/dev/null
  [ -f "$data_dir/config.json" ] || fail "dpkg --purge removed $data_dir"
  $sudo rm -rf "$data_dir"
  echo "programs removed, /var/lib/relayer kept"
else
  echo "programs removed (/var/lib/relayer existed before and was not touched)"
fi

if $fresh; then
  step "a new Debian 12 with apt only: apt-get install ${debs[*]}"
  root="$work/root"
  $sudo mmdebstrap --quiet --mode=root --variant=apt bookworm "$root" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"
  $sudo cp "${debs[@]}" "$root/tmp/"
  $sudo cp -r examples/data "$root/tmp/data"
  $sudo chroot "$root" sh -c 'apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/*.deb >/dev/null'
  for program in relayer relayerd; do
    printed=$($sudo chroot "$root" "/usr/bin/$program" --version)
    [ "$printed" = "Relayer $upstream" ] || fail "$program --version printed '$printed' in the new system"
  done
  $sudo chroot "$root" /usr/bin/relayerd --check --data-dir /tmp/data >"$work/check.txt" ||
    fail "relayerd --check in the new system: $(cat "$work/check.txt")"
  echo "installed with $($sudo chroot "$root" dpkg-query -W | wc -l) packages in all;" \
    "--version and relayerd --check: exit 0"
fi
echo "package check passed: $version"
