#!/usr/bin/env bash
# How close the plug-in's own code stays to standard C++, as the Windows compilers most
# plug-in developers use (MSVC) would see it; MSVC itself is not available here.
#  1. No GCC/Clang-only construct in plugin/: attributes, builtins, vector extensions,
#     inline assembly, GCC pragmas, typeof, 128-bit integers, GCC's own intrinsics
#     header and its internal vector types (__v4sf, __m128_u ...), #warning and
#     #include_next (MSVC rejects them all).
#  2. Every source of plugin/, exactly as the Windows module compiles it (its definitions
#     and include folders, from the build's compile_commands.json), checked by mingw-w64's
#     GCC with -pedantic-errors (statement expressions, variable-length arrays, case
#     ranges, zero-length arrays, __int128 ...) and by Clang for the same Windows target
#     (a second front end, stricter in places, as MSVC is in others). The framework's and
#     the libraries' headers count as system headers: their extensions are not ours.
#  3. No operator on the x86 vector types themselves (a + b, -v, v[i] on __m128 and
#     the like), no cast to or from one and no braced list of its elements: GCC and
#     Clang define them as vector-extension types and take these without a word, even
#     pedantic, while MSVC's are unions that take only the intrinsics (and fill a braced
#     list into their first member, the bytes). Each source that reaches an intrinsics
#     header is searched with clang-query, template instantiations included.
#
# Usage: strict-compile.sh [Windows build folder]   (default: build/windows, configured
#        by scripts/windows/build.sh). QUORVANE_JOBS: parallel checks (default: all
#        processors).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
work="$(cd "${1:-${QUORVANE_WINDOWS_BUILD_DIR:-$repo/build/windows}}" && pwd)"
commands="$work/module/compile_commands.json"
[ -f "$commands" ] || { echo "error: no $commands (run scripts/windows/build.sh first)" >&2; exit 1; }

# --- 1. constructs that only GCC and Clang take -----------------------------------------
# Comment lines are left out (a comment may name what the code avoids). Each construct is
# matched as a word.
banned='__attribute__|__builtin_[a-z_]*|vector_size|__asm__|__asm|\basm\b|target_clones|#[[:space:]]*pragma[[:space:]]+(GCC|clang)|__typeof__|\btypeof\b|__int128|__extension__|__label__|\balloca\b|x86intrin\.h|#[[:space:]]*(warning|include_next)|\b__v[0-9]+[a-z]+\b|\b__m(64|128|256|512)[di]?_u\b'
found="$(grep -rnE "$banned" "$repo/plugin" --include='*.cpp' --include='*.h' \
           | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)"
if [ -n "$found" ]; then
  echo "$found" >&2
  echo "strict compile: the plug-in's code uses GCC/Clang-only constructs (above)" >&2
  exit 1
fi
echo "strict compile: no GCC/Clang-only construct in plugin/"

# --- 2. two front ends, pedantic ----------------------------------------------------------
gcc_include="$(find /usr/lib/gcc/x86_64-w64-mingw32 -maxdepth 3 -type d -path '*-posix/include/c++' | sort -V | tail -n 1)"
[ -d "$gcc_include" ] || { echo "error: mingw-w64's C++ library headers (posix) were not found" >&2; exit 1; }
# shellcheck source=../lib/common.sh
. "$repo/scripts/lib/common.sh"
install_missing_packages clang clang-tools

python3 - "$commands" "$repo" "$gcc_include" "${QUORVANE_JOBS:-$(nproc)}" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

commands_file, repo, gcc_include, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ours = os.path.join(repo, "plugin") + os.sep
sysroot = "/usr/x86_64-w64-mingw32/include"
common = ["-std=c++17", "-pedantic-errors", "-Wall", "-Wextra", "-Wno-unused-parameter", "-Werror", "-fsyntax-only"]

def arguments(entry):
    words = shlex.split(entry["command"])
    kept, i = [], 1
    while i < len(words):
        w = words[i]
        if w in ("-o", "-c"):
            i += 2
            continue
        if w.startswith("-D") or w.startswith("-m"):
            kept.append(w)
        elif w.startswith("-I"):
            path = w[2:] or words[i + 1]
            if not w[2:]:
                i += 1
            kept += ["-I", path] if (path + os.sep).startswith(ours) else ["-isystem", path]
        i += 1
    return kept

def clang_arguments(args):
    return (["--target=x86_64-w64-mingw32", "-nostdinc++", "-nostdlibinc",
             "-isystem", gcc_include, "-isystem", gcc_include + "/x86_64-w64-mingw32",
             "-isystem", gcc_include + "/backward", "-isystem", sysroot] + args)

# Operators on a vector type: operands or results whose canonical type is none of the
# ordinary kinds. (One condition per kind: clang-query 14 mis-reads anyOf over kinds.)
def not_ordinary(kinds):
    return ", ".join(f"unless(hasCanonicalType({k}()))" for k in kinds)
casted = ["builtinType", "pointerType", "enumType", "recordType", "referenceType", "memberPointerType"]
vector_queries = [
    "binaryOperator(unless(isExpansionInSystemHeader()), unless(isTypeDependent()), "
    "unless(hasOperatorName(\"=\")), unless(hasOperatorName(\",\")), hasType(qualType("
    + not_ordinary(["builtinType", "pointerType", "enumType", "memberPointerType", "referenceType"]) + ")))",
    "unaryOperator(unless(isExpansionInSystemHeader()), unless(isTypeDependent()), "
    "anyOf(hasOperatorName(\"-\"), hasOperatorName(\"+\"), hasOperatorName(\"~\"), hasOperatorName(\"!\"), "
    "hasOperatorName(\"++\"), hasOperatorName(\"--\")), hasUnaryOperand(hasType(qualType("
    + not_ordinary(["builtinType", "pointerType", "enumType"]) + "))))",
    "arraySubscriptExpr(unless(isExpansionInSystemHeader()), unless(isTypeDependent()), "
    "hasBase(hasType(qualType(" + not_ordinary(["pointerType"]) + "))))",
    # Casts to or from a vector type ((__m128) i, reinterpret_cast<__m256i> (d)): GCC and
    # Clang reinterpret the bits, MSVC has no conversion between its unions (the
    # _mm_cast* intrinsics are the portable form).
    "explicitCastExpr(unless(isExpansionInSystemHeader()), unless(isTypeDependent()), "
    "hasDestinationType(qualType(" + not_ordinary(casted) + ")))",
    "explicitCastExpr(unless(isExpansionInSystemHeader()), unless(isTypeDependent()), "
    "hasSourceExpression(hasType(qualType(" + not_ordinary(casted) + "))))",
    # A braced list of a vector's elements: MSVC fills the union's first member instead,
    # the bytes of an __m128i or __m256i, so it silently gives other values (the
    # _mm_set* intrinsics are the portable form).
    "initListExpr(unless(isExpansionInSystemHeader()), hasType(qualType("
    + not_ordinary(casted + ["arrayType"]) + ")))",
]
query_file = os.path.join(os.path.dirname(commands_file), "strict-vector-operators.query")
with open(query_file, "w") as f:
    f.write("set output diag\n" + "".join(f"match {q}\n" for q in vector_queries))

# The plug-in's files that reach an intrinsics header through its own includes.
include_re = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
def reaches_intrinsics(path, seen):
    if path in seen or not os.path.exists(path):
        return False
    seen.add(path)
    text = open(path, encoding="utf-8", errors="replace").read()
    for name in include_re.findall(text):
        if name.endswith("intrin.h"):
            return True
        local = os.path.join(os.path.dirname(path), name)
        if (local + os.sep).startswith(ours) and reaches_intrinsics(local, seen):
            return True
    return False

def vector_operators(entry):
    source, args = entry["file"], arguments(entry)
    if not reaches_intrinsics(source, set()):
        return []
    result = subprocess.run(["clang-query", "-f", query_file, source, "--", "-std=c++17"] + clang_arguments(args),
                            cwd=entry["directory"], capture_output=True, text=True)
    # The intrinsics headers' own macros (_mm_shuffle_ps and the like) cast inside their
    # bodies: that is the header's code, not ours. Such a match is reported at the macro's
    # name in our line; one in an argument we wrote, at the argument.
    found = set()
    for match in result.stdout.split("\nMatch #"):
        lines = match.splitlines()
        at = [i for i, line in enumerate(lines) if '"root" binds here' in line]
        if not at or not lines[at[0]].startswith(ours):
            continue
        where = lines[at[0]].split(": note:")[0]
        macros = re.findall(r"^(\S+?):\d+:\d+: note: expanded from macro '(\w+)'", match, re.M)
        if macros and not macros[-1][0].startswith(ours) and at[0] + 1 < len(lines):
            column = int(where.rsplit(":", 1)[1])
            if lines[at[0] + 1][column - 1:].startswith(macros[0][1]):
                continue
        found.add(where)
    found = sorted(found)
    if result.returncode != 0 and not found:
        return [f"--- {os.path.relpath(source, repo)}: clang-query failed\n{result.stderr.strip()}"]
    return [f"--- {os.path.relpath(where, repo)}: an operator, cast or braced list on an x86 vector type (use the intrinsics)"
            for where in found]

def check(entry):
    source, args = entry["file"], arguments(entry)
    runs = {
        "mingw-w64 GCC": ["x86_64-w64-mingw32-g++-posix"] + args + common + [source],
        "Clang (x86_64-w64-mingw32)": ["clang++"] + clang_arguments(args) + common + [source],
    }
    failures = []
    for name, command in runs.items():
        result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"--- {os.path.relpath(source, repo)}: {name}\n{result.stderr.strip()}")
    return failures + vector_operators(entry)

# One check per source (the float checker compiles two of them again, on its own).
entries = list({e["file"]: e for e in reversed(json.load(open(commands_file))) if e["file"].startswith(ours)}.values())
if not entries:
    sys.exit("error: compile_commands.json lists no source of plugin/")
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    failures = [f for result in pool.map(check, entries) for f in result]
for f in failures:
    print(f, file=sys.stderr)
if failures:
    sys.exit(f"strict compile: {len(failures)} failures in {len(entries)} sources (above)")
print(f"strict compile: {len(entries)} sources of plugin/, pedantic, with mingw-w64 GCC and with Clang, "
      "and no operator, cast or braced list on an x86 vector type: clean")
PY
