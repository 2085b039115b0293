# shellcheck shell=sh
# shellcheck disable=SC2154 # $staging is the script's
# The room in the server's /tmp while tar writes there: a reserve stays
# free for the server's other programs, the smaller of 5 % of the file
# system and 1 GiB.

# "SIZE FREE RESERVE BLOCKS BYTES" in KiB for the staging folder's file
# system, "below" after them once its free space is under the reserve, or
# nothing without df's figures (found from the end: a device name may hold
# spaces). BLOCKS and BYTES are what tar may write, in 512-byte blocks for
# ulimit -f and in bytes: the room above the reserve less the file system's
# own blocks for the file (ext2's: one in 1024); "none" beyond what mksh's
# ulimit takes. awk does the sums: mksh's are 32-bit.
room() {
  df -P -k "${staging%/*}/" 2>/dev/null | LC_ALL=C awk 'NR == 2 && NF > 5 && $(NF-4) $(NF-2) ~ /^[0-9]+$/ {
    s = $(NF-4); f = $(NF-2); r = int(s / 20); if (r > 1048576) r = 1048576
    k = f - r; k = k > 0 ? 2 * (k - int(k / 512)) : 0
    if (k > 2147483647) b = k = "none"; else b = sprintf("%.0f", k * 512)
    printf "%.0f %.0f %.0f %s %s%s\n", s, f, r, k, b, (f < r ? " below" : "")
  }'
}

# The size of file $1 in bytes, or nothing.
size_of() {
  # shellcheck disable=SC2012 # only the size is read
  ls -ln -- "$1" 2>/dev/null | awk '{ print $5 }'
}
