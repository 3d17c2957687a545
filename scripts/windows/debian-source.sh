# Fetches Debian's own source packages for the Windows cross-build; source it, don't run it.
#
# The deb-src entries are derived from this machine's own apt configuration and used
# through a private apt state folder, so the system's apt set-up is left as it is.
#
#   debian_source_prepare <apt folder>        derives the entries, updates the private lists
#   debian_source_fetch <package> <folder>    unpacks the newest fetchable version there
#
# Messages are prefixed with $debian_source_label (set it before calling).

debian_source_label="${debian_source_label:-Debian sources}"
debian_source_apt_opts=()

debian_source_prepare() {
  local apt_dir="$1" sources f n=0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"

  sources="$apt_dir/sources.list"
  : > "$sources"
  if [ -f /etc/apt/sources.list ]; then
    # One-line form: "deb [options] uri suite components" becomes "deb-src ...".
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >> "$sources"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$sources"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 form: keep each stanza that offers "deb", with Types set to deb-src;
    # stanzas switched off with "Enabled: no" stay off.
    n=$((n + 1))
    awk '
      function flush() {
        if (body != "" && hasdeb && !disabled) printf "Types: deb-src\n%s\n", body
        body = ""; hasdeb = 0; disabled = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) hasdeb = 1; next }
      /^Enabled:[[:space:]]*[Nn]o/ { disabled = 1 }
      { body = body $0 "\n" }
      END { flush() }
    ' "$f" > "$apt_dir/parts/derived-$n.sources"
  done
  if [ ! -s "$sources" ] && ! cat "$apt_dir"/parts/*.sources 2>/dev/null | grep -q .; then
    echo "error: no deb entries found in this machine's apt configuration" >&2
    return 1
  fi

  debian_source_apt_opts=(
    -o "Dir::State=$apt_dir/state"
    -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Etc::SourceList=$sources"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
  )
  echo "$debian_source_label: fetching Debian's source package lists"
  apt-get "${debian_source_apt_opts[@]}" update -qq
}

# Newest version first; a mirror whose index names a version it no longer holds
# (a security update superseded in the pool) falls back to the next one.
debian_source_fetch() {
  local pkg="$1" dest="$2" ver log
  mkdir -p "$dest"
  log="$dest/fetch-$pkg.log"
  for ver in $(apt-cache "${debian_source_apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null \
               | awk '/^Version:/ { print $2 }' | sort -u | sort -V -r); do
    if (cd "$dest" && apt-get "${debian_source_apt_opts[@]}" source -qq "$pkg=$ver" >/dev/null 2>"$log"); then
      echo "$debian_source_label: $pkg $ver"
      return 0
    fi
    echo "$debian_source_label: $pkg $ver could not be fetched, trying an older one"
  done
  echo "error: no source version of $pkg could be fetched" >&2
  cat "$log" >&2 2>/dev/null || true
  return 1
}
