#!/usr/bin/env bash
# Sets the machine up, builds the plug-in and its tools, and runs the demo: a spoken
# recording over steady noise and mains hum, cleaned by Quorvane with a noise profile
# learned from the noise-only first two seconds.
#   - build/demo/demo-input.wav            the noisy recording
#   - build/demo/demo-output.wav           cleaned: profile learned, suppressor and gates
#                                          (quorvane-render-direct, the processor in-process)
#   - build/demo/demo-output-hosted.wav    gates only, through the built Quorvane.vst3
#                                          (quorvane-render, the framework's VST3 hosting)
#   - build/demo/demo-sonogram-*.png    before and after, also copied to docs/
#   - build/demo/demo-report.txt           the measured noise-floor reduction
# Everything is generated deterministically, so a second run gives the same files; after
# the first build a run takes seconds.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"

# shellcheck source=lib/common.sh
. "$here/scripts/lib/common.sh"

"$here/scripts/setup.sh"
# The plug-in and the two renderers; scripts/test.sh builds the tests and benchmarks.
# Only warnings and errors of the build are shown.
echo "Building the plug-in and the renderers in $build (a few minutes the first time)..."
QUORVANE_QUIET_BUILD=1 configure_and_build "$here" "$build" Quorvane_VST3 quorvane-render quorvane-render-direct

bundle="$build/Quorvane_artefacts/Release/VST3/Quorvane.vst3"
render="$build/bin/quorvane-render"
direct="$build/bin/quorvane-render-direct"
demo="$build/demo"
mkdir -p "$demo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# -R: sox seeds its noise generators the same way on every run.
sox() { command sox -V1 -R "$@"; }

# --- The recording ----------------------------------------------------------------
# Three spoken words from the ALSA test sounds (a real voice, installed by alsa-utils),
# each followed by a one-second pause, after two seconds of noise alone.
sounds=/usr/share/sounds/alsa
words=(Front_Center Front_Left Rear_Right)
rate=48000
lead=2.0
gap=1.0
for w in "${words[@]}"; do
  [ -f "$sounds/$w.wav" ] || { echo "missing $sounds/$w.wav (package alsa-utils)" >&2; exit 1; }
done

sox -n -r "$rate" -c 1 -b 24 "$work/lead.wav" trim 0 "$lead"
sox -n -r "$rate" -c 1 -b 24 "$work/gap.wav" trim 0 "$gap"
parts=("$work/lead.wav")
# The timeline as "start end" lines, in seconds: words (speech) and pauses (noise alone).
: > "$work/speech.txt"
: > "$work/pauses.txt"
t="$lead"
for w in "${words[@]}"; do
  sox "$sounds/$w.wav" -r "$rate" -c 1 -b 24 "$work/$w.wav"
  d="$(soxi -D "$work/$w.wav")"
  parts+=("$work/$w.wav" "$work/gap.wav")
  end="$(awk -v a="$t" -v b="$d" 'BEGIN { printf "%.6f", a + b }')"
  echo "$t $end" >> "$work/speech.txt"
  echo "$end $(awk -v a="$end" -v b="$gap" 'BEGIN { printf "%.6f", a + b }')" >> "$work/pauses.txt"
  t="$(awk -v a="$end" -v b="$gap" 'BEGIN { printf "%.6f", a + b }')"
done
sox "${parts[@]}" "$work/voice.wav"
length="$(soxi -D "$work/voice.wav")"

# Stationary noise: pink noise at about -43 dBFS RMS. Mains hum: 50 Hz with its second
# and third harmonics, about -47 dBFS together.
sox -n -r "$rate" -c 1 -b 24 "$work/noise.wav" synth "$length" pinknoise vol 0.03
sox -n -r "$rate" -c 3 -b 24 "$work/hum3.wav" synth "$length" sine 50 sine 100 sine 150
sox "$work/hum3.wav" -c 1 "$work/hum.wav" remix 1v0.006,2v0.003,3v0.0015
sox -m -v 1 "$work/voice.wav" -v 1 "$work/noise.wav" -v 1 "$work/hum.wav" -b 24 "$demo/demo-input.wav"

# --- Rendering ----------------------------------------------------------------------
# Gate B at 0.5, Gate C at 0.3 and the tail with a 150 ms release, for what the
# subtraction leaves between the words.
gates=(--set gate=0.5 --set tight=0.3 --set tail=1 --set tailLength=150)

# In-process: learn the profile from the noise-only lead (its output is written too),
# then subtract it with the suppressor at full amount, followed by the gates.
"$direct" --learn-seconds "$lead" --save-profile "$demo/demo-noise-profile.json" --set hiss=1 "${gates[@]}" \
  "$demo/demo-input.wav" "$demo/demo-output.wav"
# The suppressor's share alone, for the report.
"$direct" --learn-seconds "$lead" --set hiss=1 "$demo/demo-input.wav" "$work/suppressor-only.wav" 2>/dev/null

# Through the built bundle, as a DAW loads it: the gates alone (a hosted plug-in offers
# no way to press NOISE PROFILE), Gate B at full amount to reach this noise floor. The
# processor run in-process with the same settings must give the very same samples.
hosted=(--set gate=1 --set tight=0.3 --set tail=1 --set tailLength=150)
"$render" "${hosted[@]}" "$demo/demo-input.wav" "$demo/demo-output-hosted.wav"
"$direct" "${hosted[@]}" "$demo/demo-input.wav" "$work/gates-direct.wav" 2>/dev/null
if cmp -s <(command sox "$demo/demo-output-hosted.wav" -t raw -) <(command sox "$work/gates-direct.wav" -t raw -); then
  agreement="the same samples as the processor run in-process"
else
  agreement="DIFFERENT samples from the processor run in-process"
fi

# --- Pictures -----------------------------------------------------------------------
# Same size, frequency range and dB range for both, so they compare directly.
render_sonogram() {
  sox "$1" -n rate 16k spectrogram -x 720 -y 225 -z 100 -Z -20 -t "$2" -c "Quorvane demo" -o "$3"
}
render_sonogram "$demo/demo-input.wav" "Before: voice over pink noise and 50 Hz mains hum" "$demo/demo-sonogram-before.png"
render_sonogram "$demo/demo-output.wav" "After: Quorvane, profile learned from the first 2 s" "$demo/demo-sonogram-after.png"
cp "$demo/demo-sonogram-before.png" "$here/docs/demo-sonogram-before.png"
cp "$demo/demo-sonogram-after.png" "$here/docs/demo-sonogram-after.png"

# --- Measurement --------------------------------------------------------------------
# Mean power over a list of "start end" regions, in dBFS; each region is trimmed by
# <skip> seconds at its start (the gates' release and the tail) and 50 ms at its end.
region_db() {
  local file="$1" regions="$2" skip="$3" start end from len rms sum=0 n=0
  while read -r start end; do

    from="$(awk -v s="$start" -v k="$skip" 'BEGIN { printf "%.6f", s + k }')"
    len="$(awk -v s="$start" -v e="$end" -v k="$skip" 'BEGIN { printf "%.6f", e - s - k - 0.05 }')"
    rms="$(command sox -V1 "$file" -n trim "$from" "$len" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')"
    sum="$(awk -v a="$sum" -v r="$rms" -v l="$len" 'BEGIN { printf "%.12g", a + r * r * l }')"
    n="$(awk -v a="$n" -v l="$len" 'BEGIN { printf "%.12g", a + l }')"
  done < "$regions"
  awk -v s="$sum" -v n="$n" 'BEGIN { p = s / n; if (p > 0) printf "%.1f", 10 * log(p) / log(10); else print "-inf" }'
}
change_db() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", a - b }'; }
diff_db() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-inf") print "more than 100"; else printf "%.1f", b - a }'; }

# Mains hum alone: everything below 200 Hz.
sox "$demo/demo-input.wav" "$work/in-low.wav" sinc -200
sox "$demo/demo-output.wav" "$work/out-low.wav" sinc -200

pause_in="$(region_db "$demo/demo-input.wav" "$work/pauses.txt" 0.3)"
pause_out="$(region_db "$demo/demo-output.wav" "$work/pauses.txt" 0.3)"
pause_hosted="$(region_db "$demo/demo-output-hosted.wav" "$work/pauses.txt" 0.3)"
pause_suppressor="$(region_db "$work/suppressor-only.wav" "$work/pauses.txt" 0.3)"
hum_in="$(region_db "$work/in-low.wav" "$work/pauses.txt" 0.3)"
hum_out="$(region_db "$work/out-low.wav" "$work/pauses.txt" 0.3)"
speech_in="$(region_db "$demo/demo-input.wav" "$work/speech.txt" 0)"
speech_out="$(region_db "$demo/demo-output.wav" "$work/speech.txt" 0)"
speech_hosted="$(region_db "$demo/demo-output-hosted.wav" "$work/speech.txt" 0)"
reduction="$(diff_db "$pause_out" "$pause_in")"

{
  echo "Quorvane demo: ${words[*]} (alsa-utils) over pink noise and 50/100/150 Hz hum, $(printf '%.2f' "$length") s at $rate Hz"
  echo "Noise profile learned from the first $lead s (noise only); hiss 1, gate 0.5, tight 0.3, tail on, 150 ms."
  echo "Noise floor over the pauses between the words (from 0.3 s after each word to 50 ms before the next):"
  echo "  input $pause_in dBFS, output $pause_out dBFS: reduced by $reduction dB"
  echo "  mains hum (below 200 Hz): input $hum_in dBFS, output $hum_out dBFS: reduced by $(diff_db "$hum_out" "$hum_in") dB"
  echo "  suppressor alone (hiss 1, gates off): $pause_suppressor dBFS: reduced by $(diff_db "$pause_suppressor" "$pause_in") dB"
  echo "  gates alone (gate 1, tight 0.3, tail 150 ms), hosted Quorvane.vst3: $pause_hosted dBFS: reduced by $(diff_db "$pause_hosted" "$pause_in") dB;"
  echo "    $agreement"
  echo "Speech level over the words: input $speech_in dBFS, output $speech_out dBFS ($(change_db "$speech_out" "$speech_in") dB),"
  echo "  hosted gates alone $speech_hosted dBFS ($(change_db "$speech_hosted" "$speech_in") dB)"
} > "$demo/demo-report.txt"

echo
cat "$demo/demo-report.txt"
echo
echo "Demo input:          $demo/demo-input.wav"
echo "Demo output:         $demo/demo-output.wav  (quorvane-render-direct, learned profile)"
echo "Hosted output:       $demo/demo-output-hosted.wav  (quorvane-render through the bundle, gates only)"
echo "Sonograms:           $demo/demo-sonogram-before.png, $demo/demo-sonogram-after.png (copied to docs/)"
echo "Noise profile:       $demo/demo-noise-profile.json"
echo "Report:              $demo/demo-report.txt"
echo "VST3 bundle:         $bundle"
echo "Render tools:        $render --help, $direct --help"
