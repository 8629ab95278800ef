#!/usr/bin/env bash
# Fails when a layer below desktop/ and dialogs/ includes Qt.
root=${1:-.}
hits=$(grep -rnE '#\s*include\s*[<"]Q[A-Za-z]' "$root"/platform "$root"/toolkit "$root"/engine \
       "$root"/host "$root"/service 2>/dev/null)
if [ -n "$hits" ]; then echo "Qt included below the desktop layer:"; echo "$hits"; exit 1; fi
echo "layering ok"
