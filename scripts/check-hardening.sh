#!/usr/bin/env bash
# Checks that an executable was built hardened. From its ELF headers (readelf):
# a position-independent executable, full RELRO (GNU_RELRO and BIND_NOW), a
# non-executable stack, the stack protector and fortified libc calls; from its
# code (objdump): control-flow protection marks (endbr64) at function entries;
# and from the compile commands, the flags that leave no mark in the file
# (-fstack-clash-protection) on every object linked into it.
#
#   scripts/check-hardening.sh EXECUTABLE [compile_commands.json]
set -euo pipefail
exe=${1:?usage: check-hardening.sh EXECUTABLE [compile_commands.json]}
commands=${2:-}

failed=0
check() {
    if eval "$2"; then echo "  ok    $1"; else echo "  FAIL  $1"; failed=1; fi
}

header=$(readelf -hW "$exe")
dynamic=$(readelf -dW "$exe")
segments=$(readelf -lW "$exe")
dynsyms=$(readelf --dyn-syms -W "$exe")

echo "Hardening of $exe:"
check "position-independent executable" 'grep -q "Type:.*DYN" <<<"$header" && grep -q "FLAGS_1.*PIE" <<<"$dynamic"'
check "read-only relocations (GNU_RELRO)" 'grep -q "GNU_RELRO" <<<"$segments"'
check "immediate binding (BIND_NOW)" 'grep -Eq "\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW" <<<"$dynamic"'
check "non-executable stack" 'grep -Eq "GNU_STACK.* RW +0x" <<<"$segments"'
check "stack protector (__stack_chk_fail)" 'grep -q " __stack_chk_fail" <<<"$dynsyms"'
check "fortified libc calls (__*_chk)" 'grep -Eq " __[a-z0-9_]+_chk(@| |$)" <<<"$dynsyms"'
if command -v objdump >/dev/null; then
    check "control-flow protection (endbr64 at main)" \
        'objdump -d --no-show-raw-insn --disassemble=main "$exe" | grep -A2 "<main>:" | grep -q endbr64'
fi

if [ -n "$commands" ]; then
    check "every object of the executable compiled with all hardening flags" 'python3 - "$commands" <<"PY"
import json, sys
wanted = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection", "-D_FORTIFY_SOURCE=2"]
objects = [c for c in json.load(open(sys.argv[1]))
           if any(f"/{t}.dir/" in c.get("output", c["command"]) for t in ("veskbase", "veskcore", "vesk-browser"))]
bad = [c["file"] for c in objects if not all(f in c["command"].split() for f in wanted)]
for f in bad[:10]:
    print("    not hardened:", f)
sys.exit(1 if bad or not objects else 0)
PY'
fi
exit $failed
