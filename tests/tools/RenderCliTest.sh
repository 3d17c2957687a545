#!/usr/bin/env bash
# Command-line test of quorvane-render: every bad input ends with a one-line error and
# a non-zero exit and leaves no output behind; good input renders the expected audio.
# Usage: RenderCliTest.sh <quorvane-render> <scratch folder>
set -uo pipefail

render="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

command -v sox >/dev/null || { echo "sox is required (scripts/setup.sh installs it)"; exit 1; }
sox() { command sox -V1 "$@"; }
soxi() { command soxi "$@" 2>/dev/null; }

# 1.5 s of a tone, then 1 s of quiet noise: Gate B closes on the noise.
sox -n -r 48000 -c 2 -b 24 in.wav synth 1.5 sine 440 vol 0.5 : synth 1.0 whitenoise vol 0.002 || exit 1
sox -n -r 44100 -c 1 -b 16 mono.wav synth 0.5 sine 300 vol 0.3 || exit 1
sox -n -r 48000 -c 4 -b 16 quad.wav synth 0.1 sine 300 vol 0.5 || exit 1
echo "not audio" > text.wav
ln -s in.wav link-to-input.wav
mkdir folder

# expect_error <exit code> <text the message must contain> <output path or -> args...
expect_error() {
  local code="$1" text="$2" out="$3"
  shift 3
  local err rc
  err="$("$render" "$@" 2>&1 >/dev/null)"
  rc=$?
  [ "$rc" -eq "$code" ] || fail "'$*' exited $rc, expected $code ($err)"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "'$*' printed more than one line: $err"
  case "$err" in
    "quorvane-render: error: "*"$text"*) ;;
    *) fail "'$*' said '$err', expected it to mention '$text'" ;;
  esac
  if [ "$out" != "-" ] && [ -e "$out" ] && [ ! -d "$out" ] && [ ! -L "$out" ] && [ "$out" != "in.wav" ]; then
    fail "'$*' left an output file behind"
  fi
}

input_sum="$(md5sum in.wav)"

expect_error 1 "input file not found" out.wav missing.wav out.wav
expect_error 1 "cannot read input" out.wav text.wav out.wav
expect_error 1 "only mono and stereo" out.wav quad.wav out.wav
expect_error 2 "unknown parameter ID 'Gate'" out.wav --set Gate=0.5 in.wav out.wav
expect_error 2 "unknown parameter ID 'threshold'" out.wav --set threshold=1 in.wav out.wav
expect_error 2 "out of range 0..1" out.wav --set gate=1.5 in.wav out.wav
expect_error 2 "out of range 0..1" out.wav --set hiss=-0.1 in.wav out.wav
expect_error 2 "out of range 0..1000" out.wav --set tailLength=1001 in.wav out.wav
expect_error 2 "out of range 0 or 1" out.wav --set tail=2 in.wav out.wav
expect_error 2 "not a number" out.wav --set gate=loud in.wav out.wav
expect_error 2 "not a number" out.wav --set gate=nan in.wav out.wav
expect_error 2 "expects ID=VALUE" out.wav --set gate in.wav out.wav
expect_error 2 "--block expects" out.wav --block 0 in.wav out.wav
expect_error 2 "--block expects" out.wav --block 12.5 in.wav out.wav
expect_error 2 "unknown option" out.wav --gain 3 in.wav out.wav
expect_error 2 "usage" - in.wav
expect_error 1 "folder does not exist" - in.wav no/such/folder/out.wav
expect_error 1 "is a folder" - in.wav folder
expect_error 1 "cannot write output" - in.wav /proc/quorvane-render-test.wav
expect_error 2 "is the input file" in.wav in.wav in.wav
expect_error 2 "is the input file" in.wav in.wav "$work/./folder/../in.wav"
expect_error 2 "is the input file" link-to-input.wav in.wav link-to-input.wav
expect_error 1 "bundle not found" out.wav --plugin "$work/none.vst3" in.wav out.wav
expect_error 2 "--learn-seconds is not available" out.wav --learn-seconds 2 in.wav out.wav

[ "$(md5sum in.wav)" = "$input_sum" ] || fail "the input file was changed"

# The parameter list comes from the loaded plug-in, in host order.
list="$("$render" --list)" || fail "--list failed"
[ "$(printf '%s\n' "$list" | cut -f1 | tr '\n' ' ')" = "gate hiss tight decimator tail tailLength bypass " ] \
  || fail "--list order: $list"
printf '%s\n' "$list" | grep -q "^tailLength	Tail Length	0..1000	default 85$" || fail "--list tailLength row: $list"

# Every amount at 0: the audio comes back unchanged (24-bit in, 24-bit out).
"$render" --set gate=0 in.wav identity.wav 2>/dev/null || fail "identity render failed"
sox in.wav -t raw -e signed -b 24 in.raw && sox identity.wav -t raw -e signed -b 24 identity.raw \
  && cmp -s in.raw identity.raw || fail "all amounts at 0 changed the audio"

# Gate B, tail: the noise section is attenuated, the tone is kept; 32-bit float output.
"$render" --set gate=0.5 --set tail=1 --set tailLength=200 --block 256 --float in.wav gated.wav 2>/dev/null \
  || fail "gated render failed"
soxi gated.wav | grep -q "32-bit Floating Point PCM" || fail "--float did not write float samples"
[ "$(soxi -s gated.wav)" = "$(soxi -s in.wav)" ] || fail "sample count changed"
[ "$(soxi -c gated.wav)" = "2" ] || fail "channel count changed"
rms() { sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
noise_in="$(rms in.wav 1.7 0.7)"
noise_out="$(rms gated.wav 1.7 0.7)"
tone_in="$(rms in.wav 0.5 0.5)"
tone_out="$(rms gated.wav 0.5 0.5)"
awk -v a="$noise_out" -v b="$noise_in" 'BEGIN { exit !(a < b * 0.5) }' || fail "noise not attenuated ($noise_in -> $noise_out)"
awk -v a="$tone_out" -v b="$tone_in" 'BEGIN { exit !(a > b * 0.97 && a < b * 1.03) }' || fail "tone changed ($tone_in -> $tone_out)"

# The gates and the tail work sample by sample: the host's block size does not change
# their result.
gates=(--set gate=0.5 --set tight=0.5 --set decimator=0.5 --set tail=1 --float)
"$render" "${gates[@]}" --block 1000 in.wav block1000.wav 2>/dev/null || fail "block 1000 render failed"
"$render" "${gates[@]}" --block 64 in.wav block64.wav 2>/dev/null || fail "block 64 render failed"
sox block1000.wav -t raw block1000.raw && sox block64.wav -t raw block64.raw && cmp -s block1000.raw block64.raw \
  || fail "block size 1000 and 64 give different audio"

# Mono input renders as mono at its own rate; an existing output is replaced.
cp mono.wav mono-out.wav
"$render" --set tight=0.5 mono.wav mono-out.wav 2>/dev/null || fail "mono render failed"
[ "$(soxi -c mono-out.wav)" = "1" ] && [ "$(soxi -r mono-out.wav)" = "44100" ] || fail "mono output format"
[ "$(soxi -p mono-out.wav)" = "24" ] || fail "default output is not 24-bit"

# No temporary files are left beside the outputs.
leftovers="$(ls -A | grep -v -E '^(in|mono|quad|text|link-to-input|identity|gated|block1000|block64|mono-out)\.(wav|raw)$|^folder$' || true)"
[ -z "$leftovers" ] || fail "files left behind: $leftovers"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "quorvane-render: all checks passed"
