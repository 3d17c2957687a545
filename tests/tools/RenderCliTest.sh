#!/usr/bin/env bash
# Command-line test of quorvane-render and quorvane-render-direct: every bad input ends
# with a one-line error and a non-zero exit and leaves no output behind; good input
# renders the expected audio. The direct (in-process) program also learns, loads and
# saves noise profiles; the hosted one refuses those options.
# Usage: RenderCliTest.sh <quorvane-render or quorvane-render-direct> <scratch folder>
set -uo pipefail

render="$1"
work="$2"
name="$(basename "$render")"
case "$name" in
  quorvane-render) direct=0 ;;
  quorvane-render-direct) direct=1 ;;
  *) echo "unknown program $name"; exit 1 ;;
esac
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
    "$name: error: "*"$text"*) ;;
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
if [ "$direct" -eq 0 ]; then
  expect_error 1 "bundle not found" out.wav --plugin "$work/none.vst3" in.wav out.wav
  # The noise-profile options need the in-process program, which the message names.
  for option in --learn-seconds --learn-from --load-profile --save-profile; do
    expect_error 2 "$option is not available: a hosted plug-in offers no way to press its NOISE PROFILE button; quorvane-render-direct" \
      out.wav "$option" 2 in.wav out.wav
  done
else
  expect_error 2 "--plugin is not available" out.wav --plugin "$work/none.vst3" in.wav out.wav
fi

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

if [ "$direct" -eq 1 ]; then
  mkdir profile && cd profile || exit 1

  # 1 s of pink noise alone, 1 s of a chord over it, 1.5 s of the noise alone, in stereo;
  # the noise is generated once, so every stretch carries the same noise.
  sox -R -n -r 48000 -c 1 -b 24 noise.wav synth 3.5 pinknoise vol 0.1 || exit 1
  sox -R -n -r 48000 -c 1 -b 24 chord.wav synth 1 sine 300 sine 500 sine 700 sine 1100 sine 1900 remix - \
    vol 0.2 pad 1 1.5 || exit 1
  sox -m -v 1 noise.wav -v 1 chord.wav -c 2 learn.wav || exit 1
  sox learn.wav noise-only.wav trim 0 1 || exit 1
  sox noise-only.wav -r 44100 noise-44k.wav || exit 1
  sox learn.wav short.wav trim 0 0.01 || exit 1
  printf '{ "format": "Something Else", "version": 1 }' > other.json
  printf 'not json at all' > broken.json
  learn_sum="$(md5sum learn.wav)"

  # Noise-profile errors: one line, the right code, no output left behind.
  for bad in 0 -1 abc nan inf; do
    expect_error 2 "--learn-seconds expects a positive number of seconds, got '$bad'" out.wav --learn-seconds "$bad" learn.wav out.wav
  done
  expect_error 2 "--learn-seconds 3.6 is longer than the input (3.5 s)" out.wav --learn-seconds 3.6 learn.wav out.wav
  expect_error 1 "the first 0.01 s of the input is too short to learn a noise profile from" out.wav \
    --learn-seconds 0.01 learn.wav out.wav
  expect_error 1 "the noise file is too short" out.wav --learn-from short.wav learn.wav out.wav
  expect_error 1 "noise file not found" out.wav --learn-from missing.wav learn.wav out.wav
  expect_error 1 "cannot read noise file as audio" out.wav --learn-from ../text.wav learn.wav out.wav
  expect_error 1 "noise file has 4 channels" out.wav --learn-from ../quad.wav learn.wav out.wav
  noise_sum="$(md5sum noise-only.wav)"
  expect_error 2 "output path is the noise file" - --learn-from noise-only.wav learn.wav noise-only.wav
  [ "$(md5sum noise-only.wav)" = "$noise_sum" ] || fail "the noise file was overwritten"
  expect_error 1 "noise-profile file not found" out.wav --load-profile missing.json learn.wav out.wav
  expect_error 1 "cannot load noise profile $PWD/broken.json: Invalid JSON" out.wav --load-profile broken.json learn.wav out.wav
  expect_error 1 "This is not a supported Quorvane Noise Profile." out.wav --load-profile other.json learn.wav out.wav
  expect_error 1 "cannot load noise profile" out.wav --load-profile ../in.wav learn.wav out.wav
  # Past the plug-in's size limit a file is not read: no parser message about its text.
  { head -c 131072 /dev/zero | tr '\0' ' '; printf 'x'; } > large.json
  expect_error 1 "cannot load noise profile $PWD/large.json: This is not a supported Quorvane Noise Profile." out.wav \
    --load-profile large.json learn.wav out.wav
  expect_error 2 "give only one of" out.wav --learn-seconds 1 --learn-from noise-only.wav learn.wav out.wav
  expect_error 2 "give only one of" out.wav --learn-seconds 1 --load-profile other.json learn.wav out.wav
  expect_error 2 "--save-profile needs a profile" out.wav --save-profile p.json learn.wav out.wav
  expect_error 2 "--save-profile expects a file name ending in .json" out.wav --learn-seconds 1 --save-profile p learn.wav out.wav
  expect_error 1 "cannot write noise profile: folder does not exist" out.wav \
    --learn-seconds 1 --save-profile no/such/p.json learn.wav out.wav
  [ ! -e p.json ] || fail "a failed render left a profile behind"
  [ "$(md5sum learn.wav)" = "$learn_sum" ] || fail "the input file was changed"

  rms() { sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
  # below <a> <b> <factor>: a < b * factor
  below() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { exit !(a < b * f) }'; }

  # Learning from the first second: the noise that follows falls by more than 12 dB and
  # the chord stands out further above it; the learning second itself is written
  # unchanged (no profile yet, every other amount at 0).
  flat=(--set gate=0 --set hiss=1)
  "$render" "${flat[@]}" --learn-seconds 1 --save-profile learned.json learn.wav learned.wav 2>/dev/null \
    || fail "learning render failed"
  noise_in="$(rms learn.wav 2.3 1.2)"; noise_out="$(rms learned.wav 2.3 1.2)"
  chord_in="$(rms learn.wav 1.2 0.6)"; chord_out="$(rms learned.wav 1.2 0.6)"
  below "$noise_out" "$noise_in" 0.25 || fail "learned profile: noise $noise_in -> $noise_out, expected 12 dB less"
  awk -v ci="$chord_in" -v co="$chord_out" -v ni="$noise_in" -v no="$noise_out" 'BEGIN { exit !(co / no > 2 * ci / ni) }' \
    || fail "learned profile: the chord does not stand out more (chord $chord_in -> $chord_out, noise $noise_in -> $noise_out)"
  sox learn.wav -t raw -e signed -b 24 head-in.raw trim 0 48000s && sox learned.wav -t raw -e signed -b 24 head-out.raw trim 0 48000s \
    && cmp -s head-in.raw head-out.raw || fail "the learning stretch was not written unchanged"
  [ "$(soxi -s learned.wav)" = "$(soxi -s learn.wav)" ] || fail "learning render: sample count changed"
  # Learning ends exactly after the first second, not at the next block boundary (48000
  # is no multiple of 512): the suppressor works from sample 48000 on.
  sox learn.wav -t raw -e signed -b 24 next-in.raw trim 48000s 64s && sox learned.wav -t raw -e signed -b 24 next-out.raw trim 48000s 64s \
    && ! cmp -s next-in.raw next-out.raw || fail "the suppressor did not start right after the learning stretch"

  # Without a profile the suppressor has nothing to subtract.
  "$render" "${flat[@]}" learn.wav unlearned.wav 2>/dev/null || fail "render without a profile failed"
  sox learn.wav -t raw -e signed -b 24 all-in.raw && sox unlearned.wav -t raw -e signed -b 24 all-out.raw \
    && cmp -s all-in.raw all-out.raw || fail "without a profile the audio changed"

  # The saved profile is the plug-in's file form; loading it suppresses from the first
  # sample on, and saving it again gives the same file.
  head -c 200 learned.json | tr -d '\r' | grep -q '"format": "Quorvane Noise Profile"' || fail "saved profile form: $(head -c 200 learned.json)"
  grep -q $'\r$' learned.json || fail "saved profile has no CR LF line breaks"
  "$render" "${flat[@]}" --load-profile learned.json --save-profile again.json learn.wav loaded.wav 2>/dev/null \
    || fail "render with a loaded profile failed"
  cmp -s learned.json again.json || fail "a loaded and saved profile differs from the original"
  below "$(rms loaded.wav 0.3 0.6)" "$(rms learn.wav 0.3 0.6)" 0.25 || fail "loaded profile: the first second is not suppressed"
  below "$(rms loaded.wav 2.3 1.2)" "$noise_in" 0.25 || fail "loaded profile: the last stretch is not suppressed"

  # Learning from a separate noise-only file: mono or stereo, at the input's rate or
  # another one (the profile is moved onto the input's bins), in any block size.
  for case in "noise-only.wav 512" "noise-44k.wav 512" "noise-only.wav 100"; do
    set -- $case
    "$render" "${flat[@]}" --block "$2" --learn-from "$1" learn.wav from.wav 2>/dev/null || fail "--learn-from $1 failed"
    below "$(rms from.wav 0.3 0.6)" "$(rms learn.wav 0.3 0.6)" 0.25 || fail "--learn-from $1 --block $2: noise not suppressed"
    below "$(rms from.wav 2.3 1.2)" "$noise_in" 0.25 || fail "--learn-from $1 --block $2: noise not suppressed at the end"
  done
  # A 3 kHz whistle learned at 44.1 kHz lands in the 48 kHz input's bin 64 (3000 Hz at
  # 46.875 Hz per bin), not in bin 70 where it sat in the noise file's own bins.
  sox -n -r 44100 -c 1 -b 24 whistle-44k.wav synth 1 sine 3000 vol 0.1 || exit 1
  "$render" "${flat[@]}" --learn-from whistle-44k.wav --save-profile whistle.json learn.wav whistle.wav 2>/dev/null \
    || fail "--learn-from whistle-44k.wav failed"
  peak_bin="$(tr -d '\r' < whistle.json | awk '/"power"/ { on = 1; k = 0; next } on && /^ *[0-9]/ { v = $1 + 0; if (v > best) { best = v; at = k }; k++ } END { print at }')"
  [ "$peak_bin" = "64" ] || fail "a profile learned at 44.1 kHz peaks in bin $peak_bin of the 48 kHz input, expected 64"
  grep -q '"sampleRate": 48000' whistle.json || fail "the saved profile is not at the input's rate"

  sox noise-only.wav -c 1 noise-mono.wav && "$render" "${flat[@]}" --learn-from noise-mono.wav learn.wav from-mono.wav 2>/dev/null \
    && below "$(rms from-mono.wav 2.3 1.2)" "$noise_in" 0.25 || fail "--learn-from a mono noise file"

  # Learning over the whole input still writes all of it and a usable profile.
  "$render" "${flat[@]}" --learn-seconds 1 --save-profile whole.json noise-only.wav whole.wav 2>/dev/null \
    && [ "$(soxi -s whole.wav)" = "48000" ] && [ -s whole.json ] || fail "learning over the whole input"

  cd ..
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$name: all checks passed"
