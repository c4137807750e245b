#!/usr/bin/python3
"""The one check of glimmer's picture as something outside it shows it: a screenshot of a terminal
emulator, of an X window, a screen saver or a desktop, the installed package's snapshot, the page's
canvas. The picture is found by its sky, which reaches every corner of it; it is mapped to the
640 x 350 raster by the pixel under the centre of each raster pixel (or, to look at every pixel of
a larger picture, each of its pixels to the raster pixel under it); then compared colour by colour,
within a tolerance, outside a mask.

    picture_check.py compare ACTUAL EXPECTED [OPTION]...   0 when they agree, 1 when they do not
        --find            the picture is where the sky is in ACTUAL (a screenshot)
        --crop WxH+X+Y    the picture is there in ACTUAL
                          (with either it is mapped to EXPECTED's size; else the sizes must agree)
        --tolerance N     a channel may be off by N (default 0: exact)
        --allowed N       N pixels may differ (default 0)
        --mask-changed OTHER  not the text cells (8 x 14) in which EXPECTED and OTHER differ
        --mask-colour RRGGBB  not the pixels that EXPECTED shows in that colour
        --evidence FILE   on a mismatch the picture, mapped as compared, is written there (PPM)
    picture_check.py box SHOT      prints where the picture is in SHOT, as WxH+X+Y; 1 when nowhere
    picture_check.py sky SHOT      0 when any pixel of SHOT shows the sky, 1 when none does

Pictures are read as PPM (P6), anything else through ImageMagick's convert. What was compared and
how many pixels differ go to standard output, with the first differing pixel on a mismatch."""

import os
import subprocess
import sys

import numpy as np

SKY = np.array([0, 170, 170])
RASTER_WIDTH, RASTER_HEIGHT = 640, 350
CELL_WIDTH, CELL_HEIGHT = 8, 14
# Fewer rows or columns of sky than this are a stray pixel of that colour, not the picture.
LEAST_SKY = 20


def read_ppm(data):
    """The pixels of a binary PPM (P6, 8 bits) as an array of rows of RGB."""
    if not data.startswith(b"P6"):
        raise ValueError("not a binary PPM")
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {b' '.join(fields)!r}")
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, width * height * 3, at + 1).reshape(height, width, 3)


def read_image(path):
    """Any picture file as rows of RGB, in int16 so that differences may go below 0."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        return read_ppm(data).astype(np.int16)
    except ValueError:
        data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"], check=True,
                              capture_output=True).stdout
    return read_ppm(data).astype(np.int16)


def write_ppm(path, pixels):
    height, width = pixels.shape[:2]
    with open(path, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (width, height) + pixels.astype(np.uint8).tobytes())


def nearest(samples, source):
    """The source coordinate under the centre of each of `samples` samples."""
    return (2 * np.arange(samples) + 1) * source // (2 * samples)


def sky_mask(shot, tolerance=0):
    return np.all(np.abs(shot - SKY) <= tolerance, axis=2)


def picture_box(shot, tolerance=0):
    """The rectangle the sky spans, (x0, y0, x1, y1) with the ends excluded, or None."""
    sky = sky_mask(shot, tolerance)
    rows = np.flatnonzero(sky.any(axis=1))
    columns = np.flatnonzero(sky.any(axis=0))
    if len(rows) < LEAST_SKY or len(columns) < LEAST_SKY:
        return None
    return int(columns[0]), int(rows[0]), int(columns[-1] + 1), int(rows[-1] + 1)


def geometry(box):
    x0, y0, x1, y1 = box
    return f"{x1 - x0}x{y1 - y0}+{x0}+{y0}"


def box_of_geometry(text):
    size, _, place = text.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))
    return x, y, x + width, y + height


def to_raster(picture, width=RASTER_WIDTH, height=RASTER_HEIGHT):
    """The picture at the raster's size: for each raster pixel the picture's pixel under its centre."""
    return picture[nearest(height, picture.shape[0])][:, nearest(width, picture.shape[1])]


def raster_under(picture_shape, raster):
    """The raster stretched to the picture's size: for each picture pixel the raster pixel under it."""
    height, width = picture_shape[:2]
    return raster[nearest(height, raster.shape[0])][:, nearest(width, raster.shape[1])]


def differing(picture, expected, tolerance=0):
    """Where a channel of the picture is further than `tolerance` from the expected colour."""
    return np.any(np.abs(picture - expected) > tolerance, axis=2)


def changed_cells(expected, other):
    """The text cells, as a pixel mask, in which two rasters differ anywhere."""
    rows, columns = expected.shape[0] // CELL_HEIGHT, expected.shape[1] // CELL_WIDTH
    changed = np.any(expected != other, axis=2)[:rows * CELL_HEIGHT, :columns * CELL_WIDTH]
    cells = changed.reshape(rows, CELL_HEIGHT, columns, CELL_WIDTH).any(axis=(1, 3))
    mask = np.zeros(expected.shape[:2], bool)
    mask[:rows * CELL_HEIGHT, :columns * CELL_WIDTH] = np.repeat(np.repeat(cells, CELL_HEIGHT, 0), CELL_WIDTH, 1)
    return mask


def colour_mask(expected, rgb):
    return np.all(expected == np.array(list(rgb), np.int16), axis=2)


def first_mismatch(wrong, picture, expected):
    y, x = (int(v) for v in np.argwhere(wrong)[0])
    shown = ",".join(str(v) for v in picture[y, x])
    wanted = ",".join(str(v) for v in expected[y, x])
    return f"the first at ({x}, {y}) shows {shown}, the raster {wanted}"


# --- the emulator cases: a picture of any size against the states of a whole run ---------------

def candidates(picture, states, tolerance, keep=4):
    """The states nearest to the picture on a coarse grid, the ones worth comparing in full."""
    height, width = picture.shape[:2]
    ys, xs = nearest(height, RASTER_HEIGHT)[::3], nearest(width, RASTER_WIDTH)[::3]
    coarse = picture[::3, ::3]
    distances = [int(np.count_nonzero(differing(coarse, state[ys][:, xs], tolerance))) for state in states]
    return sorted(range(len(states)), key=lambda index: distances[index])[:keep]


def pixel_mismatches(picture, states, tolerance, coarse_tolerance):
    """The fewest pixels in which the picture differs from one state, and that state."""
    best = (picture.shape[0] * picture.shape[1], -1)
    for index in candidates(picture, states, coarse_tolerance):
        wrong = int(np.count_nonzero(differing(picture, raster_under(picture.shape, states[index]), tolerance)))
        best = min(best, (wrong, index))
    return best


def box_presence(mask, reach):
    """Whether the mask holds anywhere within `reach` (x, y) of each position."""
    rx, ry = reach
    padded = np.pad(mask.astype(np.int32), ((ry + 1, ry), (rx + 1, rx)))
    sums = padded.cumsum(0).cumsum(1)
    height, width = mask.shape
    return (sums[2 * ry + 1:2 * ry + 1 + height, 2 * rx + 1:2 * rx + 1 + width] - sums[:height, 2 * rx + 1:2 * rx + 1 + width]
            - sums[2 * ry + 1:2 * ry + 1 + height, :width] + sums[:height, :width]) > 0


def symbol_mismatches(picture, states, tolerance, reach):
    """The fewest pixels that show a colour the raster has nowhere within `reach` of them (a symbol
    cell's colours), and the state."""
    height, width = picture.shape[:2]
    ys, xs = nearest(height, RASTER_HEIGHT), nearest(width, RASTER_WIDTH)
    best = (height * width, -1)
    for index in candidates(picture, states, tolerance):
        state = states[index]
        ok = np.zeros((height, width), bool)
        for colour in np.unique(state.reshape(-1, 3), axis=0):
            present = box_presence(np.all(state == colour, axis=2), reach)[ys][:, xs]
            ok |= present & ~differing(picture, colour.astype(np.int16), tolerance)
        best = min(best, (int(np.count_nonzero(~ok)), index))
    return best


# --- the command line ---------------------------------------------------------------------------

def parse_compare(arguments):
    options = dict(find=False, crop=None, tolerance=0, allowed=0, mask_changed=None, mask_colour=None,
                   evidence=None)
    valued = {"--crop": "crop", "--tolerance": "tolerance", "--allowed": "allowed", "--mask-changed": "mask_changed",
              "--mask-colour": "mask_colour", "--evidence": "evidence"}
    files = []
    at = 0
    while at < len(arguments):
        argument = arguments[at]
        if argument == "--find":
            options["find"] = True
        elif argument in valued:
            if at + 1 == len(arguments):
                raise ValueError(f"{argument} needs a value")
            options[valued[argument]] = arguments[at + 1]
            at += 1
        elif argument.startswith("--"):
            raise ValueError(f"unknown option {argument}")
        else:
            files.append(argument)
        at += 1
    if len(files) != 2:
        raise ValueError("compare takes ACTUAL and EXPECTED")
    for name in ("tolerance", "allowed"):
        options[name] = int(options[name])
    return files, options


def compare_command(arguments):
    (actual_path, expected_path), options = parse_compare(arguments)
    shot, expected = read_image(actual_path), read_image(expected_path)
    box = (0, 0, shot.shape[1], shot.shape[0])
    if options["crop"]:
        box = box_of_geometry(options["crop"])
    elif options["find"]:
        box = picture_box(shot)
        if box is None:
            print(f"no picture: {actual_path} shows no sky")
            return 1
    x0, y0, x1, y1 = box
    picture = shot[y0:y1, x0:x1]
    if picture.shape[:2] != expected.shape[:2]:
        if not (options["find"] or options["crop"]):
            print(f"{actual_path} is {shot.shape[1]} x {shot.shape[0]}, {expected_path}"
                  f" {expected.shape[1]} x {expected.shape[0]}")
            return 1
        picture = to_raster(picture, expected.shape[1], expected.shape[0])
    wrong = differing(picture, expected, options["tolerance"])
    kept = np.ones(expected.shape[:2], bool)
    if options["mask_changed"]:
        kept &= ~changed_cells(expected, read_image(options["mask_changed"]))
    if options["mask_colour"]:
        kept &= ~colour_mask(expected, bytes.fromhex(options["mask_colour"]))
    wrong &= kept
    count = int(np.count_nonzero(wrong))
    where = f"the picture at {geometry(box)}"
    expected_name = os.path.basename(expected_path)
    if count <= options["allowed"]:
        print(f"{where}: {count} of {int(np.count_nonzero(kept))} pixels differ from {expected_name}"
              f" (tolerance {options['tolerance']}, {options['allowed']} allowed)")
        return 0
    if options["evidence"]:
        write_ppm(options["evidence"], picture)
    print(f"{where}: {count} pixels differ from {expected_name} (tolerance {options['tolerance']},"
          f" {options['allowed']} allowed); {first_mismatch(wrong, picture, expected)}")
    return 1


def main(arguments):
    usage = "usage: picture_check.py compare ACTUAL EXPECTED [OPTION]... | box SHOT | sky SHOT"
    try:
        if len(arguments) >= 1 and arguments[0] == "compare":
            return compare_command(arguments[1:])
        if len(arguments) == 2 and arguments[0] == "box":
            box = picture_box(read_image(arguments[1]))
            if box is None:
                print(f"no picture: {arguments[1]} shows no sky")
                return 1
            print(geometry(box))
            return 0
        if len(arguments) == 2 and arguments[0] == "sky":
            return 0 if sky_mask(read_image(arguments[1])).any() else 1
    except (ValueError, OSError, subprocess.CalledProcessError) as error:
        print(f"picture_check.py: {error}", file=sys.stderr)
        return 2
    print(usage, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
