#!/usr/bin/env bash
# Redraws the client's pictures with ImageMagick; the PNGs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
mk() { convert -size 16x16 xc:none "$@"; }
mk -fill '#3060c0' -draw 'circle 8,5 8,2' -draw 'roundrectangle 2,9 13,15 3,3' img00_user.png
mk -stroke '#b08000' -strokewidth 2 -fill none -draw 'circle 5,8 5,4' -draw 'line 9,8 15,8' -draw 'line 13,8 13,11' img01_key.png
mk -fill '#808890' -stroke '#404850' -draw 'rectangle 3,1 12,14' -fill '#40c040' -stroke none -draw 'rectangle 5,3 10,4' -draw 'rectangle 5,6 10,7' img02_server.png
mk -stroke '#306030' -strokewidth 2 -draw 'line 8,15 8,9' -fill '#50a050' -draw 'roundrectangle 3,4 12,9 2,2' -draw 'line 6,1 6,4' -draw 'line 10,1 10,4' img03_plug.png
mk -stroke '#20a020' -strokewidth 3 -fill none -draw 'polyline 2,8 6,12 14,3' img04_check.png
mk -fill '#2070d0' -draw 'circle 8,8 8,1' -fill white -draw 'rectangle 7,7 9,12' -draw 'rectangle 7,4 9,5' img05_info.png
mk -stroke '#d01010' -strokewidth 3 -draw 'line 3,3 12,12' -draw 'line 12,3 3,12' img06_cross.png
mk -fill '#2060c0' -draw 'polygon 1,6 9,6 9,2 15,8 9,14 9,10 1,10' img07_arrow.png
mk -fill '#e0b030' -stroke '#a07010' -draw 'polygon 1,4 6,4 7,6 14,6 14,13 1,13' img08_folder.png
mk -fill '#304080' -draw 'rectangle 2,2 13,13' -fill '#c0c8e0' -draw 'rectangle 4,2 11,6' -fill white -draw 'rectangle 4,9 11,13' img09_disk.png
mk -fill '#f0c020' -stroke '#a08000' -draw 'polygon 8,1 10,6 15,6 11,9 13,15 8,11 3,15 5,9 1,6 6,6' img10_star.png
convert -size 32x32 xc:none -fill '#c03020' -stroke '#802010' -draw 'polygon 16,3 30,16 2,16' \
  -fill '#e8d8b0' -stroke '#806040' -draw 'rectangle 6,16 26,29' \
  -fill '#805020' -stroke none -draw 'rectangle 13,20 19,29' -fill '#80b0e0' -draw 'rectangle 20,19 24,23' house32.png
