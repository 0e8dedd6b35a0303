#!/bin/sh
# The conversion as a system administrator would write it by hand: awk takes the
# first 14 lines of GUNDO.CFG (each ending in CR LF), writes the 20 lines of the
# 2.xx layout to a new file beside it, and mv puts that file in place. The
# benchmarks time gundo-convert against this. It reads lines, not the values the
# converter reads, and does not flush the new file to the disk.
awk 'BEGIN { RS = "\r\n"; ORS = "\r\n" }
     NR > 14 { exit }
     { value[NR] = $0 }
     END {
       for (i = 1; i <= 13; i++) print value[i]
       print "\033[0;0;00m"
       print value[14]
       print "20"; print "32000"; print "C:\\QZ\\GUNDO.LOG"; print "06:00"; print "22:00"
     }' GUNDO.CFG > GUNDO.CFG.new && mv GUNDO.CFG.new GUNDO.CFG
