#!/usr/bin/env bash
# Fails when a layer below desktop/ and dialogs/ includes Qt, or when any layer's quoted include
# climbs with "..": such a path is resolved from the including file's folder or through the
# fence's links, so it would reach a layer the fence hides.
root=${1:-.}
layers=(platform toolkit engine host service desktop dialogs)
hits=$(grep -rnE '#\s*include\s*[<"]Q[A-Za-z]' "$root"/platform "$root"/toolkit "$root"/engine \
       "$root"/host "$root"/service 2>/dev/null)
if [ -n "$hits" ]; then echo "Qt included below the desktop layer:"; echo "$hits"; exit 1; fi
dirs=()
for layer in "${layers[@]}"; do [ -d "$root/$layer" ] && dirs+=("$root/$layer"); done
hits=$(grep -rnE '#\s*include\s*"[^"]*\.\./' "${dirs[@]}" 2>/dev/null)
if [ -n "$hits" ]; then echo "Quoted include with \"..\" (name the header from its layer):"; echo "$hits"; exit 1; fi
echo "layering ok"
