#!/bin/sh
# man-page.sh PROGRAM SUMMARY VERSION OUTPUT: writes a section 1 man page
# from what PROGRAM --help (and --version, where it has one) prints, so the
# page always says what the program does.
set -eu
program=$1 summary=$2 version=$3 output=$4
name=$(basename "$program")
help=$("$program" --help 2>/dev/null | sed "s|$program|$name|g")
printed=$("$program" --version 2>/dev/null | head -n 1) || printed=""
[ -n "$printed" ] || printed="$name $version"
{
  printf '.TH %s 1 "" "%s" "User Commands"\n' "$(echo "$name" | tr a-z A-Z)" "$printed"
  printf '.SH NAME\n%s \\- %s\n' "$(echo "$name" | sed 's/-/\\-/g')" "$summary"
  printf '%s\n' "$help" | awk -v name="$name" '
    function esc(s) {
      gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    # A term alone on its line is an entry when text follows it more deeply
    # indented (a long file name or an example), else a line of its own.
    function settle(entry) {
      if (pend == "") return
      if (entry) { print ".TP"; print "\\fB" pend "\\fR" } else { print pend; print ".br" }
      pend = ""
    }
    BEGIN { section = ""; pend = "" }
    { settle(section == "list" && match($0, /[^ ]/) > 5) }
    /^Usage:/ { sub(/^Usage: */, ""); print ".SH SYNOPSIS"; print ".B " esc($0); section = "desc"; next }
    /^[A-Za-z][A-Za-z ]*:$/ { sub(/:$/, ""); print ".SH " toupper($0); section = "list"; next }
    /^[ \t]*$/ { if (open) print ".PP"; open = 0; next }
    section == "list" && /^ +[^ ]/ {
      indent = match($0, /[^ ]/) - 1; text = substr($0, indent + 1)
      if (indent > 4) { print esc(text); open = 1; next }
      # An entry: a term, then its text after a run of blanks (or none).
      n = match(text, /   */)
      if (n) { head = substr(text, 1, n - 1); rest = substr(text, n); sub(/^ +/, "", rest) }
      else { head = text; rest = "" }
      if (rest == "" && head !~ /^-/) pend = esc(head)
      else { print ".TP"; print "\\fB" esc(head) "\\fR"; if (rest != "") print esc(rest) }
      open = 1; next
    }
    {
      if (section == "desc" && !described) { print ".SH DESCRIPTION"; described = 1 }
      line = $0; sub(/^ +/, "", line); print esc(line); open = 1
    }
    END { settle(0) }
  '
  printf '.SH VERSION\n%s\n' "$(echo "$printed" | sed 's/-/\\-/g')"
} >"$output.tmp"
mv "$output.tmp" "$output"
