#!/usr/bin/env bash
# Installs with apt whatever of the build and test packages is missing.
# Usage: scripts/deps.sh run|test
set -euo pipefail
mode=${1:-test}
build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-webengine-dev
  qt6-multimedia-dev libqt6svg6 breeze-icon-theme libgmime-3.0-dev libzip-dev libgtest-dev)
test_pkgs=(dovecot-imapd dovecot-pop3d python3 python3-aiosmtpd microsocks dante-server openssl
  xvfb xauth procps mpop isync desktop-file-utils xdg-utils)
pkgs=("${build_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")
missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# Services that come with the test peers are started by the tests themselves, not by apt.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
