#!/usr/bin/env bash
# Sets the machine up, builds the plug-in and its tools, and runs a short demo: a few
# spoken words over a steady noise floor are rendered through the built Quorvane.vst3
# (loaded by quorvane-render through the framework's VST3 hosting, as a DAW loads it).
# Prints where the demo's input and output WAV files and the built bundle are.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

bundle="$build/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
render="$build/bin/quorvane-render"
demo="$build/demo"
mkdir -p "$demo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sox() { command sox -V1 "$@"; }

# The demo input: words from the ALSA test sounds with pauses between them (a tone
# sequence if those are missing), over pink noise at about -50 dBFS, in stereo.
sounds=/usr/share/sounds/alsa
sox -n -r 48000 -c 1 -b 16 "$work/gap.wav" trim 0 0.8
if [ -f "$sounds/Front_Center.wav" ] && [ -f "$sounds/Front_Left.wav" ] && [ -f "$sounds/Rear_Right.wav" ]; then
  for f in Front_Center Front_Left Rear_Right; do
    sox "$sounds/$f.wav" -r 48000 -c 1 -b 16 "$work/$f.wav"
  done
  sox "$work/gap.wav" "$work/Front_Center.wav" "$work/gap.wav" "$work/Front_Left.wav" \
      "$work/gap.wav" "$work/Rear_Right.wav" "$work/gap.wav" "$work/voice.wav"
else
  sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 0.6 sine 330 vol 0.3 fade 0.02 0.6 0.05
  sox "$work/gap.wav" "$work/tone.wav" "$work/gap.wav" "$work/tone.wav" "$work/gap.wav" "$work/voice.wav"
fi
length="$(soxi -D "$work/voice.wav")"
sox -n -r 48000 -c 1 -b 16 "$work/noise.wav" synth "$length" pinknoise vol 0.01
sox -m "$work/voice.wav" "$work/noise.wav" -b 24 "$demo/demo-input.wav" channels 2

# Gate B and Gate C at 0.7 and 0.5 (the pauses fall by some 30 dB, the words keep
# their level), the tail on with a 150 ms release.
"$render" --set gate=0.7 --set tight=0.5 --set tail=1 --set tailLength=150 \
  "$demo/demo-input.wav" "$demo/demo-output.wav"

rms_db() { sox "$1" -n trim 0.1 0.6 stat 2>&1 | awk '/RMS +amplitude/ { if ($3 > 0) printf "%.1f dBFS", 20 * log($3) / log(10); else print "silence" }'; }

echo
echo "Noise floor in the first pause: input $(rms_db "$demo/demo-input.wav"), output $(rms_db "$demo/demo-output.wav")"
echo "Demo input:   $demo/demo-input.wav"
echo "Demo output:  $demo/demo-output.wav"
echo "VST3 bundle:  $bundle"
echo "Render tool:  $render --help"
