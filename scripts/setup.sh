#!/usr/bin/env bash
# Installs what the build and the tests need; quick and harmless when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ pkg-config
  libgtest-dev libgmock-dev
  libsqlite3-dev
  rapidjson-dev nlohmann-json3-dev libsimdjson-dev
  libwebkit2gtk-4.1-dev xvfb xauth webkit2gtk-driver xdg-utils xdotool
  # The window tests' close request (Xlib), as a window manager would send it.
  libx11-dev
  chromium
  # Building and checking the Debian package.
  dpkg-dev file desktop-file-utils appstream lintian
  # The team catalogue server (HTTPS on Boost.Asio/Beast and OpenSSL), its test
  # certificates, and its load benchmark (wrk, beside nginx serving the same answer).
  libboost-dev libssl-dev openssl wrk nginx
  # The window's catalogue test gives it a network namespace with only loopback.
  iproute2 util-linux
  # The pages name Inter first; without it fontconfig walks the whole stack at start-up.
  fonts-inter
  # Printed sheets are read back from their PDFs (text, fonts, page images).
  poppler-utils
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
