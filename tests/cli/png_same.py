#!/usr/bin/env python3
"""Compares the PNG images of two job directories (each with zoom/ and tiles/) by the
frame, row and column parts of their names, pixel for pixel, and the one-process joined
image (tiles/..._0000.png) with the cluster's tiles/joined.png. Standard library only."""
import os
import re
import struct
import sys
import zlib


def pixels(path):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA PNG, any filters."""
    data = open(path, 'rb').read()
    pos, idat, w, h, ct = 8, b'', 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, _, ct = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, bpp = zlib.decompress(idat), {2: 3, 6: 4}[ct]
    stride, out, prev = w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(line[j] for j in range(stride) if bpp == 3 or j % 4 != 3))
        prev = line
    return w, h, b''.join(out)


def images(d):
    # A run that shares its second with another has a counter on its stem.
    form = re.compile(r'abyssquester_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(?:-\d+)?_(\d{4}(_\d\d_\d\d)?)\.png$')
    found = {}
    for name in os.listdir(d):
        m = form.match(name)
        if m:
            found[m.group(1)] = os.path.join(d, name)
    return found


def main(one, jobs):
    count = 0
    for job in ('zoom', 'tiles'):
        a, b = images(os.path.join(one, job)), images(os.path.join(jobs, job))
        a.pop('0000', None)  # the one-process tiled run's joined image, compared below
        if sorted(a) != sorted(b):
            return '%s: the jobs made %s, one process %s' % (job, sorted(b), sorted(a))
        for key in sorted(a):
            if pixels(a[key]) != pixels(b[key]):
                return '%s: image %s differs' % (job, key)
            count += 1
    whole = images(os.path.join(one, 'tiles')).get('0000')
    if not whole or pixels(whole) != pixels(os.path.join(jobs, 'tiles', 'joined.png')):
        return 'the joined image differs from the one the single process made'
    print('%d images and the joined one are the same' % count)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
