#!/bin/sh
# Draws the application's mark (white "KIV" on a rounded blue square) and writes every icon
# file the build and the installers use. Run it again after changing the drawing and commit the
# results; the build reads the files, it does not draw them. Needs ImageMagick and python3.
set -eu
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Reproducible PNGs: no time stamps or other metadata.
png() { convert "$work/master.png" -resize "$1x$1" -strip -define png:exclude-chunks=date,time,tIME "PNG32:$2"; }

convert -size 1024x1024 xc:none \
  -fill '#1d4e9e' -draw 'roundrectangle 40,40 983,983 200,200' \
  -fill '#2f6fd6' -draw 'roundrectangle 40,40 983,520 200,200' -draw 'rectangle 40,300 983,520' \
  -fill '#1d4e9e' -draw 'rectangle 40,512 983,640' \
  -font DejaVu-Sans-Condensed-Bold -pointsize 430 -fill white -gravity center -annotate +0+20 'KIV' \
  "$work/master.png"

png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png

# Windows icon: 16, 32 and 128 pixels as 32-bit bitmaps, 256 pixels as PNG.
for s in 16 32 128 256 64 512 1024; do png "$s" "$work/$s.png"; done
convert "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" -define icon:format=bmp "$work/icon.ico"
# ImageMagick writes every image as a bitmap; put the PNG in place of the 256-pixel one.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
data = open(f"{work}/icon.ico", "rb").read()
count = struct.unpack_from("<3H", data)[2]
images = []
for i in range(count):
    w, h, colors, _, planes, bits, size, offset = struct.unpack_from("<4B2H2I", data, 6 + 16 * i)
    body = data[offset:offset + size]
    if w == 0:  # 256 pixels
        body = open(f"{work}/256.png", "rb").read()
    images.append((w, h, colors, planes, bits, body))
out = struct.pack("<3H", 0, 1, len(images))
offset = 6 + 16 * len(images)
for w, h, colors, planes, bits, body in images:
    out += struct.pack("<4B2H2I", w, h, colors, 0, 1, 32, len(body), offset)
    offset += len(body)
for *_, body in images:
    out += body
open("icon.ico", "wb").write(out)

# Apple icon: PNG images under their type codes.
chunks = b""
for code, size in [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
                   (b"ic09", 512), (b"ic10", 1024)]:
    body = open(f"{work}/{size}.png", "rb").read()
    chunks += code + struct.pack(">I", 8 + len(body)) + body
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(chunks)) + chunks)
PY
