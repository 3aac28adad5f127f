#!/usr/bin/env bash
# The engine's folders stand in layers: a source may include headers of its own layer
# or of layers below it, never above. This test reads every #include "folder/..." of
# the engine's sources and fails on the first arrow that points up. It also checks
# that the README's layout table names exactly the project's folders.
#
# Usage: layers_test.sh [BUILD_DIR] [SOURCE_DIR]   (the source folder defaults to the
# one this script lives in)
set -u
src="${2:-$(cd "$(dirname "$0")/.." && pwd)}"

# Top first; folders on one line would share a layer. scene/ (meshes, scenes, the object
# render pass) stands over render/ (the face records, the raster routines, the depth
# buckets), which sees records and the render target, never objects or scenes.
layers=(
  "demo"
  "scenes"
  "music"
  "scene"
  "render"
  "anim"
  "display"
  "image"
  "files"
  "sound"
  "platform"
  "core"
)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

status=0
for folder in "${!rank[@]}"; do
  [ -d "$src/$folder" ] || { echo "FAIL: layer folder $folder/ is missing"; status=1; continue; }
  while IFS= read -r line; do
    file="${line%%:*}"
    rest="${line#*:}"
    lineno="${rest%%:*}"
    target="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")"
    [ -n "$target" ] || continue
    if [ -z "${rank[$target]+set}" ]; then
      echo "FAIL: ${file#"$src"/}:$lineno includes $target/, which is not an engine layer"
      status=1
    elif [ "${rank[$target]}" -lt "${rank[$folder]}" ]; then
      echo "FAIL: ${file#"$src"/}:$lineno ($folder/) includes $target/, a higher layer"
      status=1
    fi
  done < <(grep -nH '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null)
done

# Every top-level folder of the project appears in the README's layout table, and
# every folder the table names exists.
readme_folders="$(sed -n 's/^| `\([a-z_-]*\)\/` |.*/\1/p' "$src/README.md" | sort)"
project_folders="$(cd "$src" && git ls-files 2>/dev/null | sed -n 's#^\([^./][^/]*\)/.*#\1#p' | sort -u)"
[ -n "$project_folders" ] || project_folders="$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' -printf '%f\n' | sort)"
if [ "$readme_folders" != "$project_folders" ]; then
  echo "FAIL: the README's layout table and the project's folders differ:"
  diff <(echo "$readme_folders") <(echo "$project_folders") | sed -n 's/^</  only in the README:/p; s/^>/  only in the project:/p'
  status=1
fi

[ "$status" -eq 0 ] && echo "PASS: ${#rank[@]} engine folders in ${#layers[@]} layers, no include points up"
exit "$status"
