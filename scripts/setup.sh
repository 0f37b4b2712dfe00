#!/usr/bin/env bash
# Installs what the build needs, once. Does nothing when everything is present.
set -euo pipefail

packages=(g++-multilib cmake ninja-build googletest ecj jasmin-sable default-jre-headless binutils)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# A JRE provided another way (a full JDK) is as good as the headless one ecj asks for.
if [ ${#missing[@]} -eq 1 ] && [ "${missing[0]}" = default-jre-headless ] && command -v java >/dev/null; then
  missing=()
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
