#!/bin/sh
# Makes the JPEG fixtures of the decoder tests once (Debian's libjpeg-turbo-progs); the
# files are committed, so the tests never run this. The expected PGMs come from the same
# accurate integer inverse DCT (djpeg -dct int); the colour PPMs are a whole-image yardstick
# compared within a tolerance only.
set -eu
cd "$(dirname "$0")"
python3 - <<'PY'
import math
def pgm(name, w, h, f):
    with open(name, 'wb') as o:
        o.write(b'P5\n%d %d\n255\n' % (w, h))
        o.write(bytes(f(x, y) for y in range(h) for x in range(w)))
def ppm(name, w, h, f):
    with open(name, 'wb') as o:
        o.write(b'P6\n%d %d\n255\n' % (w, h))
        o.write(bytes(v for y in range(h) for x in range(w) for v in f(x, y)))
clip = lambda v: max(0, min(255, int(v)))
pgm('src-grey.pgm', 23, 17, lambda x, y: clip(128 + 90 * math.sin(x / 3.0) * math.cos(y / 4.0) + 3 * ((x * 7 + y * 13) % 5)))
ppm('src-colour.ppm', 32, 32, lambda x, y: (clip(8 * x), clip(8 * y), clip(128 + 100 * math.sin((x + y) / 5.0))))
PY
cjpeg -quality 85 -grayscale src-grey.pgm > grey.jpg
jpegtran -progressive grey.jpg > grey-progressive.jpg
djpeg -dct int -pnm grey.jpg > grey.pgm
cjpeg -quality 90 -sample 2x2 src-colour.ppm > colour-420.jpg
jpegtran -progressive colour-420.jpg > colour-420-progressive.jpg
cjpeg -quality 90 -sample 2x2 -restart 1B src-colour.ppm > colour-420-restart.jpg
jpegtran -progressive -restart 2B colour-420-restart.jpg > colour-420-restart-progressive.jpg
cjpeg -quality 90 -sample 1x1 src-colour.ppm > colour-444.jpg
djpeg -dct int -pnm colour-444.jpg > colour-444.ppm
cjpeg -quality 90 -sample 2x1 src-colour.ppm > colour-422.jpg
djpeg -dct int -pnm colour-422.jpg > colour-422.ppm
cjpeg -quality 90 -sample 1x2 src-colour.ppm > colour-440.jpg
rm src-grey.pgm src-colour.ppm
