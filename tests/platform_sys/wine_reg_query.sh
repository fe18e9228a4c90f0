#!/bin/sh
# Writes a value through the Win32 backend (the helper) and reads it back with Wine's own
# `reg query`, a reader that is not ours. Arguments: the helper, then the command that runs a
# Windows program (wine and its environment).
set -eu
helper=$1
shift
key='Software\KAVROZ\Kavroz Fennicor\KZImgRepairRegQuery'$$
"$@" "$helper" registry-write "$key" FullFileName 'D:\pics\IMG 11.jpg'
out=$("$@" reg query "HKCU\\$key" /v FullFileName | tr -d '\r')
"$@" reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -Eq '^ +FullFileName +REG_SZ +D:\\pics\\IMG 11\.jpg$'
