#!/usr/bin/env bash
# Installs every Debian package the project needs and configures the build.
# Idempotent: packages already present are left alone, and `apt-get update`
# runs only when something is missing.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev libicu-dev libatspi2.0-dev libdbus-1-dev libglib2.0-dev libx11-dev libxcb1-dev libxcb-res0-dev libxcb-xtest0-dev
  # the monitors, whose corners Qt 6 keeps where they are when it scales
  libxcb-randr0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 Quick for the setup window
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  # Qt Quick's item accessibility, which the window's own interface extends
  qt6-base-private-dev qt6-declarative-private-dev
  qt6-qpa-plugins libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qttest
  # fonts bundled with the window
  fonts-inter fonts-comfortaa fonts-manrope fonts-material-design-icons-iconfont
  # the checksum tool and the installer's shell
  perl bash coreutils
  # a private desktop for end-to-end tests and the demo (fluxbox: a second
  # window manager, whose own ways the tools must meet)
  xvfb openbox fluxbox dbus dbus-x11 at-spi2-core x11-utils xdotool wmctrl
  gtk-3-examples imagemagick hyperfine jq
  # a headless Wayland desktop for the Wayland end-to-end tests; xhost lets the
  # test's user onto the compositor's XWayland; xrandr (x11-xserver-utils)
  # also makes the screens of the two-screen test
  sway xwayland qt6-wayland x11-xserver-utils
  # KWin, headless, for the KWin end-to-end tests; gdbus is how they read KWin
  # apart from the tools
  kwin-wayland libglib2.0-bin
  # GNOME Shell, headless, with our window-list extension: dbus-send reads
  # the extension, dbus-daemon gives the Shell a system bus of its own
  gnome-shell dbus-bin dbus-daemon
  # checks of the installed tree and the Debian package
  dpkg-dev file lintian man-db groff-base desktop-file-utils appstream python3-jsonschema
  # the peers of the side-by-side benchmark (bench/peers/run.sh): a pyatspi search
  python3-pyatspi time
  # the screen reader whose speech the setup window's end-to-end test reads
  orca
  # the real applications the tools are checked against
  firefox-esr libreoffice-calc libreoffice-gtk3 gtk-4-examples speedcrunch qt6ct locales
  gnome-calculator mousepad chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A non-English locale for checking that translated toolkits read the same.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The release preset (CMakePresets.json) configures build/.
if [ ! -f "$top/build/build.ninja" ]; then
  (cd "$top" && cmake --preset release)
fi
