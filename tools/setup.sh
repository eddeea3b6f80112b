#!/usr/bin/env bash
# Installs what the build needs and is missing: Debian packages (one apt-get update, then
# one install), then the npm packages from the committed lock. Fast when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config
  emscripten chromium
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev
  poppler-utils xvfb xauth x11-utils xdotool imagemagick libglib2.0-bin
)

# One dpkg-query for the whole list: every make step runs this script.
declare -A installed=()
while read -r package status; do
  if [ "$status" = "install ok installed" ]; then installed[$package]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  if [ -z "${installed[$package]:-}" ]; then missing+=("$package"); fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js 20 or newer with npm is required" >&2
  exit 1
fi
node_version=$(node --version)
node_major=${node_version#v}
node_major=${node_major%%.*}
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is required (found $(node --version))" >&2
  exit 1
fi

# npm ci again only when the lock changed since the last install.
stamp=node_modules/.mosavel-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
