#!/usr/bin/env bash
# Writes app/StartupSections.txt: the code sections of the client that its start runs, which the
# link puts together. The client starts as the start benchmark starts it (its own desktop, a
# finished first run), under callgrind, and runs three seconds longer than the benchmark lets it
# (its first timed work runs too, slowed down as it is) before it is stopped; what ran before
# the stop (the dump before ExitNow) is looked up in the link's map of sections. Run it again when the start runs other code: a section it no longer
# finds is simply left where it is.
# Usage: scripts/startup_sections.sh [build dir, default build-rel]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build="${1:-$TOP/build-rel}"

cmake -S "$TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(jobs)" --target tulgo bench_client_start empty_qt_window

work="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# The client linked as without a list, with a map of its sections: callgrind names only the
# functions of the program's .text section, and the list's sections are outside it.
link="$(ninja -C "$build" -t commands bin/tulgo | tail -n 1)"
link="$(sed -E -e 's/^: && //; s/ && :$//; s/ -Wl,-T,[^ ]+//' \
  -e "s| -o bin/tulgo | -o $work/tulgo -Wl,-Map=$work/tulgo.map |" <<<"$link")"
(cd "$build" && eval "$link")

# The benchmark measures the program it starts; this one waits for the recording before it (a
# second client would hand its start over to the first), starts the client under callgrind in a
# session of its own, and stands in for it until the benchmark stops it.
cat >"$work/client" <<EOF
#!/bin/sh
while [ -e "$work/recording" ]; do sleep 0.1; done
touch "$work/recording"
setsid sh -c 'valgrind --tool=callgrind --demangle=no --dump-before="*ExitNow*" \
    --callgrind-out-file="$work/callgrind.%p" "$work/tulgo" & client=\$!
  while kill -0 '\$\$' 2>/dev/null; do sleep 0.1; done
  sleep 3; kill -TERM \$client; wait \$client; rm -f "$work/recording"' &
exec sleep 600
EOF
chmod +x "$work/client"
BENCH_CLIENT="$work/client" "$build/bin/bench_client_start" --benchmark_filter='banner:0' \
  >"$work/bench.log" 2>&1 || true
for _ in $(seq 100); do [ -e "$work/recording" ] || break; sleep 0.1; done
if ! ls "$work"/callgrind.*.1 >/dev/null 2>&1; then
  echo "no start was recorded:" >&2
  cat "$work/bench.log" >&2
  exit 1
fi

nm --defined-only "$work/tulgo" >"$work/symbols"
python3 - "$work/tulgo" "$work/tulgo.map" "$work/symbols" "$TOP/app/StartupSections.txt" \
  "$work"/callgrind.*.1 <<'EOF'
import bisect, os, re, sys

program, map_file, symbols_file, out_file, *recordings = sys.argv[1:]

# The functions of the program that ran, by name ('N marks a second function of the same name).
ran = set()
for path in recordings:
    names, in_program = {}, False
    for line in open(path, errors="replace"):
        m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, key, name = m.groups()
        table = names.setdefault(kind.lstrip("c"), {})
        if name is not None:
            table[key] = name
        if kind == "ob":
            obj = table.get(key, "")
            in_program = os.path.exists(obj) and os.path.samefile(obj, program)
        elif kind == "fn" and in_program:
            ran.add(table[key].split("'")[0])

addresses = []
for line in open(symbols_file):
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tTwW" and parts[2] in ran:
        addresses.append(int(parts[0], 16))

# The input sections of code with their place in the program; a long name puts the place on
# the next line.
sections = []
pending = None
place = r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)"
for line in open(map_file):
    m = re.match(r" (\.text(?:\.\S+)?)(?:" + place + ")?", line)
    if m:
        pending = None if m.group(2) else m.group(1)
        if m.group(2):
            sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4)))
        continue
    m = re.match(place, line)
    if pending and m:
        sections.append((int(m.group(1), 16), int(m.group(2), 16), pending, m.group(3)))
    pending = None
sections = sorted(s for s in sections if s[0] and s[1])
starts = [s[0] for s in sections]

found = set()
for address in addresses:
    i = bisect.bisect_right(starts, address) - 1
    if i < 0 or address >= sections[i][0] + sections[i][1]:
        continue
    name, source = sections[i][2], sections[i][3]
    if name != ".text":
        found.add(f"*({name})")
    elif not source.endswith(")"):
        # The start files' code (not one section a function).
        found.add(f"*{os.path.basename(source)}(.text)")
found = sorted(n for n in found if re.fullmatch(r"\*[A-Za-z0-9_.]*\(\.text[A-Za-z0-9_.]*\)", n))

with open(out_file, "w") as out:
    out.write("# The code sections the client's start runs, which its link puts together.\n")
    out.write("# Written by scripts/startup_sections.sh; run it again after changes to the start.\n")
    out.writelines(n + "\n" for n in found)
print(f"{len(found)} sections of {len(ran)} functions that ran in {len(recordings)} starts -> {out_file}")
EOF
