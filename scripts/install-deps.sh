#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config perl
    libgtest-dev libgmock-dev
    libgmime-3.0-dev libpcre2-dev
    # The CDO library links GMime from its archives; these are the shared libraries left beside it.
    libgpgme-dev libidn2-dev
    libldap2-dev libsasl2-dev libgnutls28-dev slapd ldap-utils openssl
    libkrb5-dev krb5-user libsasl2-modules-gssapi-mit
    qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n fonts-dejavu-core
    xdg-utils xvfb x11-utils
    clang libclang-rt-14-dev
    python3 postfix opendkim opendkim-tools
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# The tests run Postfix with configurations of their own: the package is installed without one.
echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
