#!/usr/bin/env bash
# Checks the layering of the libraries: no cycle between them, and no file
# of a library includes a header of a library it does not link (directly or
# through the libraries below it), i.e. no header of a higher layer.
#
#   tools/check_include_layers.sh BUILD/layers.txt
#
# layers.txt is written by CMake (navsys_write_layer_list): per line a
# library, its folders and the libraries it links. A file belongs to the
# library with the deepest folder that holds it; an include "x" is looked up
# beside the including file, then in every library's folders.
# Exit 0 when the layering holds, 1 with one line per fault otherwise.
set -euo pipefail

list=${1:?usage: check_include_layers.sh BUILD/layers.txt}

declare -A dirs_of links_of owner_of_dir
layers=()
while IFS=$'\t' read -r name dirs links; do
  layers+=("$name")
  dirs_of[$name]=$(tr ";" "\n" <<<"$dirs" | sort -u | tr "\n" " ")
  links_of[$name]=${links//;/ }
  for dir in ${dirs_of[$name]}; do
    owner_of_dir[$dir]=$name
  done
done <"$list"

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# The libraries below a library: those it links and everything below them.
declare -A below
collect_below() {
  local name=$1 path=$2 link
  for link in ${links_of[$name]}; do
    if [[ " $path " == *" $link "* ]]; then
      fault "cycle: $path $link"
      continue
    fi
    below[$3]+=" $link"
    collect_below "$link" "$path $link" "$3"
  done
}
for name in "${layers[@]}"; do
  below[$name]=""
  collect_below "$name" "$name" "$name"
done

# Every file of every folder, with the library whose deepest folder holds it.
declare -A owner_of
for name in "${layers[@]}"; do
  for dir in ${dirs_of[$name]}; do
    while IFS= read -r -d '' file; do
      parent=${file%/*}
      while [ -n "$parent" ] && [ -z "${owner_of_dir[$parent]:-}" ]; do
        parent=${parent%/*}
      done
      owner_of[$file]=${owner_of_dir[$parent]:-}
    done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
  done
done

# Where an include resolves: beside the file, else in any library's folder.
resolve() {
  local file=$1 include=$2 name dir
  header=${file%/*}/$include
  [ -n "${owner_of[$header]+set}" ] && return
  for name in "${layers[@]}"; do
    for dir in ${dirs_of[$name]}; do
      header=$dir/$include
      [ -n "${owner_of[$header]+set}" ] && return
    done
  done
  header=""
}

# One pass of grep over every file: "file:include" per quoted include.
checked=${#owner_of[@]}
while IFS= read -r line; do
  file=${line%%:*}
  include=${line#*:}
  name=${owner_of[$file]}
  resolve "$file" "$include"
  [ -n "$header" ] || continue
  target=${owner_of[$header]}
  if [ "$target" != "$name" ] && [[ " ${below[$name]} " != *" $target "* ]]; then
    fault "$file ($name) includes $include of $target, which is not below it"
  fi
done < <(printf '%s\0' "${!owner_of[@]}" |
  xargs -0 grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' |
  sed 's/^\([^:]*\):.*"\([^"]*\)"$/\1:\2/')

if [ "$checked" -eq 0 ]; then
  fault "no file checked: is $list complete?"
fi
if [ "$faults" -ne 0 ]; then
  exit 1
fi
echo "include layers: ${#layers[@]} libraries, $checked files, no fault"
