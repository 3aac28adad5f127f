#!/usr/bin/env bash
# The Debian package as a user gets it (scripts/package made it):
# - lintian reports no error and no warning on it;
# - its Depends, computed by dpkg-shlibdeps, name the package of every library its
#   programs load, and apt finds them installable here;
# - installed with dpkg into a fresh root this test makes (its own empty dpkg database;
#   the libraries come from this machine), every program, the data, the desktop entry,
#   the icon, the manual pages and the copyright file are where a Debian system keeps
#   them; the tools print the package's version; started from another folder the
#   installed tools find the installed data, and under a private X server the installed
#   demo shows its sound setup over the splash and ends with 0 on Escape;
# - removed (purged) again, nothing of it is left in the root.
# Usage: package_test.sh PACKAGE.deb. Exits 77 (skipped) when lintian or dpkg-deb is missing.
set -u
. "$(dirname "$0")/../support/processes.sh"
time_limit 600
deb="$(realpath "${1:?the .deb}")"
for tool in lintian dpkg-deb dpkg apt-get objdump; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f "$deb" ] || { echo "FAIL: $deb not built (scripts/package)"; exit 1; }
own_work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/../support/x11_session.sh"

version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "tarnfield_${version}_amd64.deb" ] || fail "the package file is named $(basename "$deb")"

# ---- lintian ----
lintian --fail-on none "$deb" >"$work/lintian" 2>&1
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports errors or warnings"; else echo "lintian: no errors or warnings"; fi

# ---- The dependencies ----
depends="$(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/unpacked"
for program in "$work"/unpacked/usr/bin/*; do
  for library in $(objdump -p "$program" | awk '/NEEDED/ { print $2 }'); do
    path="$(ldconfig -p | awk -v name="$library" '$1 == name && /x86-64/ { print $NF; exit }')"
    [ -n "$path" ] || { fail "$(basename "$program") needs $library, which this machine does not have"; continue; }
    owner="$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$owner" ] || owner="$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)"
    case ", $depends," in
      *", $owner "* | *", $owner,"*) ;;
      *) fail "$(basename "$program") needs $library of $owner, which Depends ($depends) does not name" ;;
    esac
  done
done
apt-get install --simulate --no-download "$deb" >"$work/apt" 2>&1 || fail "apt cannot install it here: $(tail -n 5 "$work/apt")"

# ---- Installed into a fresh root ----
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The libraries are this machine's, not the root's: its empty database has none of them.
dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg" 2>&1 || fail "dpkg -i: $(tail -n 5 "$work/dpkg")"
for file in bin/tarnfield bin/tarnfield-capture bin/tarnfield-bench bin/mkdata bin/mklib share/tarnfield/moravel \
    share/tarnfield/tarnfield.xm share/applications/tarnfield.desktop share/icons/hicolor/128x128/apps/tarnfield.png \
    share/man/man6/tarnfield.6.gz share/man/man1/tarnfield-capture.1.gz share/man/man1/tarnfield-bench.1.gz \
    share/man/man1/mkdata.1.gz share/man/man1/mklib.1.gz share/doc/tarnfield/copyright share/doc/tarnfield/changelog.gz; do
  [ -s "$root/usr/$file" ] || fail "not installed: /usr/$file"
done
for program in tarnfield-capture tarnfield-bench mkdata mklib; do
  said="$("$root/usr/bin/$program" --version)"
  [ "$said" = "$program (tarnfield) $version" ] || fail "$program --version printed '$said', not version $version"
done

# From another folder the installed tools find the installed data (share/tarnfield beside
# their bin; the machine itself has none there unless it installed the package too).
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
[ -e /usr/share/tarnfield ] && echo "note: this machine has /usr/share/tarnfield too"
(cd "$elsewhere" && "$root/usr/bin/tarnfield-bench" --scene title --frames 1) >"$work/bench" 2>&1 ||
  fail "the installed tarnfield-bench does not find its data: $(cat "$work/bench")"
(cd "$elsewhere" && "$root/usr/bin/tarnfield-capture" --quiet --fps 10 --from 0x100 --to 0x104 --frames frames) \
  >"$work/capture" 2>&1 || fail "the installed tarnfield-capture does not find its data: $(cat "$work/capture")"
ls "$elsewhere/frames"/frame*.png >/dev/null 2>&1 || fail "the installed tarnfield-capture wrote no frames into the folder it started in"

# The installed demo in a window, from that folder: the sound setup over the splash (so
# the library was found), Escape ends it with 0.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && [ -x /usr/bin/convert ]; then
  x11_private_home "$work"
  if x11_start "$work"; then
    (cd "$elsewhere" && exec "$root/usr/bin/tarnfield") >"$work/demo.log" 2>&1 &
    demo_pid=$!
    if wait_until 30 find_window; then
      wid="$(find_window)"
      shown() {
        import -window "$wid" "$work/window.png" 2>/dev/null &&
          [ "$(/usr/bin/convert "$work/window.png" -crop 640x130+0+350 +repage -format %k info:)" -gt 10 ]
      }
      wait_until 20 shown || fail "the installed demo shows no splash: $(cat "$work/demo.log")"
      xdotool windowfocus --sync "$wid"
      xdotool key Escape
      wait_until 15 demo_ended || fail "the installed demo did not end on Escape"
    else
      fail "the installed demo showed no window: $(cat "$work/demo.log")"
    fi
    # One that did not end (waiting in a message box, say) is ended here, never waited for.
    end_demo
    [ "$code" = 0 ] || fail "the installed demo ended with $code: $(cat "$work/demo.log")"
  else
    fail "no X server for the installed demo"
  fi
else
  echo "SKIP part: the installed demo in a window (Xvfb, xdotool or ImageMagick missing)"
fi

# ---- Removed ----
dpkg --root="$root" --force-depends -P tarnfield >"$work/dpkg" 2>&1 || fail "dpkg -P: $(tail -n 5 "$work/dpkg")"
left="$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path './var/log*' -not -path ./var/lib -not -path ./var)"
[ -z "$left" ] || fail "left after removing the package: $left"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
