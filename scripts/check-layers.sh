#!/usr/bin/env bash
# Fails when an include between the top-level folders points up the layers, or
# when folders include each other in a cycle. The layers, lowest first:
#   compat storage tor browser ui window app
# A folder includes only folders before it; a lower folder tells a higher one
# something by a Qt signal, a callback or a small interface of its own.
# Other folders (tests, bench, fuzz) may include any layer but take part in the
# cycle check. Usage: scripts/check-layers.sh [source folder]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

layers=(compat storage tor browser ui window app)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
edges=()
while IFS= read -r -d '' file; do
    file=${file#./}
    from=${file%%/*}
    [[ $file == */* ]] || continue
    while IFS= read -r inc; do
        # "../support/x.h" is resolved against the including file's folder.
        if [[ $inc == ../* || $inc == ./* ]]; then
            target=$(realpath -m --relative-to=. "$(dirname "$file")/$inc")
        else
            target=$inc
        fi
        to=${target%%/*}
        # Same-folder and generated headers ("tormanifest.h") name no folder.
        [[ $target == */* && $to != .. && $to != "$from" ]] || continue
        [[ -n ${rank[$to]+x} || -d $to ]] || continue
        edges+=("$from $to")
        if [[ -n ${rank[$from]+x} && -n ${rank[$to]+x} && ${rank[$to]} -gt ${rank[$from]} ]]; then
            echo "$file: includes \"$inc\": $from/ is below $to/ (layers: ${layers[*]})" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -path './build*' -o -path './.*' -o -path './third_party' -o -name node_modules \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

if [ ${#edges[@]} -gt 0 ]; then
    if ! loop=$(printf '%s\n' "${edges[@]}" | sort -u | tsort 2>&1 >/dev/null); then
        echo "Folders include each other in a cycle:" >&2
        echo "$loop" | grep -v 'input contains a loop' | sed 's/^tsort: /  /' >&2
        status=1
    fi
fi

if [ $status -eq 0 ]; then
    echo "Layers: every include between folders points down (${layers[*]})."
fi
exit $status
