#!/bin/sh
# Makes the 1600 x 1200 4:2:0 picture of bench/jpeg_decode.cpp once (Debian's
# libjpeg-turbo-progs), as a baseline file and its lossless progressive re-coding; both are
# committed.
set -eu
cd "$(dirname "$0")"
python3 - <<'PY'
import math, random
random.seed(7)
w, h = 1600, 1200
out = bytearray(b'P6\n%d %d\n255\n' % (w, h))
for y in range(h):
    for x in range(w):
        n = random.randrange(6)
        r = 128 + 60 * math.sin(x / 37.0) * math.cos(y / 53.0) + 40 * math.sin((x + y) / 101.0) + n
        g = 110 + 70 * math.cos(x / 61.0 + y / 29.0) + n
        b = 90 + 50 * math.sin(y / 17.0) * math.sin(x / 83.0) + 30 * math.cos(x / 11.0) + n
        out += bytes(max(0, min(255, int(v))) for v in (r, g, b))
open('photo.ppm', 'wb').write(out)
PY
cjpeg -quality 85 -sample 2x2 photo.ppm > photo-420.jpg
jpegtran -progressive photo-420.jpg > photo-420-progressive.jpg
rm photo.ppm
