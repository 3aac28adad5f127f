# Sourced by the cross builds (scripts/windows, scripts/web): fetches Debian's source
# packages of the libraries the Linux build uses, through a private source list made from
# this machine's apt configuration (nothing in the system's apt setup changes), and builds
# each once into the caller's dependency folder.
#
# The caller sets, before calling anything here:
#   deps          the dependency folder (the private apt folder and the stamps go there)
#   script_name   for messages, e.g. scripts/windows
#   stamp_extra   what else a dependency's build depends on (a toolchain file's checksum,
#                 the compiler's version); a change rebuilds every dependency
# and defines build_NAME SRC for every library NAME it passes to dependency.

step() { echo "== ${script_name#scripts/}: $*"; }

# Runs a command with its output in a log file; prints the log's end when it fails.
logged() {
  local log="$1"; shift
  if ! "$@" >"$log" 2>&1; then
    echo "$script_name: failed: $* (log: $log)" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

apt_dir_of() { echo "$deps/apt"; }
apt_ready=0

apt_options() {
  local apt_dir
  apt_dir="$(apt_dir_of)"
  printf '%s\n' -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
}

# deb-src entries for the archives this machine's apt already uses, in a private folder.
prepare_apt() {
  [ "$apt_ready" = 1 ] && return 0
  local apt_dir file
  apt_dir="$(apt_dir_of)"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$apt_dir/sources.list.d/$(basename "$file" .list)-src.list"
  done
  local options
  mapfile -t options < <(apt_options)
  logged "$apt_dir/update.log" apt-get "${options[@]}" update
  apt_ready=1
}

# The upstream part of a Debian version: 1:1.2.13.dfsg-1 -> 1.2.13.dfsg.
upstream_of() { local v="${1#*:}"; echo "${v%-*}"; }

# Fetches and unpacks (after prepare_apt) the source package whose binary package DEV is installed,
# at DEV's version when the archive still has it, else the newest version of the same
# upstream release (a security update replaces the older revision). Prints the folder.
fetch_source() {
  local dev="$1" source version upstream candidate options
  source="$(dpkg-query -W -f='${source:Package}' "$dev")"
  version="$(dpkg-query -W -f='${source:Version}' "$dev")"
  upstream="$(upstream_of "$version")"
  mapfile -t options < <(apt_options)
  local downloads="$deps/downloads/$source"
  rm -rf "$downloads"
  mkdir -p "$downloads"
  local candidates
  candidates="$( (echo "$version"; apt-cache "${options[@]}" showsrc "$source" 2>/dev/null |
                   sed -n 's/^Version: //p' | sort -r -V) | awk '!seen[$0]++')"
  for candidate in $candidates; do
    [ "$(upstream_of "$candidate")" = "$upstream" ] || continue
    if (cd "$downloads" && apt-get -qq "${options[@]}" source --download-only "$source=$candidate") \
         >"$downloads/fetch.log" 2>&1; then
      (cd "$downloads" && dpkg-source -x --no-check ./*.dsc src) >"$downloads/unpack.log" 2>&1 || {
        echo "$script_name: cannot unpack $source $candidate" >&2; cat "$downloads/unpack.log" >&2; return 1; }
      echo "$downloads/src"
      return 0
    fi
  done
  echo "$script_name: no source package $source of upstream version $upstream found" >&2
  cat "$downloads/fetch.log" >&2
  return 1
}

# Builds library NAME (from the source package of the installed DEV) with build_NAME
# unless its stamp says the same version was built with the same flags.
# The source package's copyright file (what a binary release of the library must carry),
# kept as deps/notices/NAME with a line naming the package.
keep_copyright() {
  local name="$1" dev="$2" src="$3"
  [ -s "$src/debian/copyright" ] || { echo "$script_name: the source of $dev has no debian/copyright" >&2; return 1; }
  mkdir -p "$deps/notices"
  { echo "Debian source package $(dpkg-query -W -f='${source:Package} ${source:Version}' "$dev"), debian/copyright:"
    echo
    cat "$src/debian/copyright"; } >"$deps/notices/$name"
}

# The notice of a library built before notices were kept: its source fetched once more.
ensure_copyright() {
  local name="$1" dev="$2" src
  [ -s "$deps/notices/$name" ] && return 0
  step "fetch the notice of $name"
  prepare_apt
  src="$(fetch_source "$dev")"
  keep_copyright "$name" "$dev" "$src"
  rm -rf "$deps/downloads/$(dpkg-query -W -f='${source:Package}' "$dev")"
}

dependency() {
  local name="$1" dev="$2" flags="$3"
  local stamp="$deps/$name.stamp"
  local want
  want="$(dpkg-query -W -f='${source:Package} ${source:Version}' "$dev") | $flags | $stamp_extra"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  step "fetch and build $name"
  local started=$SECONDS src
  prepare_apt
  src="$(fetch_source "$dev")"
  keep_copyright "$name" "$dev" "$src"
  logged "$deps/$name-build.log" "build_$name" "$src"
  rm -rf "$deps/downloads/$(dpkg-query -W -f='${source:Package}' "$dev")"
  echo "$want" >"$stamp"
  echo "   $name built in $((SECONDS - started)) s"
}
