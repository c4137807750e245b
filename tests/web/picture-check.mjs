// The canvas held against a golden by the one picture check of the tests
// (tests/support/picture_check.py): the canvas's RGBA pixels are kept as a PPM beside the build,
// for a look, and compared there; every pixel must be opaque besides, which a PPM cannot say.

import {spawnSync} from 'node:child_process';
import {writeFileSync} from 'node:fs';
import {fileURLToPath} from 'node:url';

const kPictureCheck = fileURLToPath(new URL('../support/picture_check.py', import.meta.url));

// Null when the pixels are the golden's, else what differs (the count and the first differing
// pixel, as the check says it) and where the canvas is kept.
export function canvasMismatch(rgba, width, height, goldenPath, keptAs) {
  if (rgba.length !== width * height * 4) {
    return `the canvas holds ${rgba.length / 4} pixels, not ${width} x ${height}`;
  }
  const rgb = Buffer.alloc(width * height * 3);
  let transparent = 0;
  for (let pixel = 0; pixel < width * height; ++pixel) {
    rgb.set(rgba.subarray(pixel * 4, pixel * 4 + 3), pixel * 3);
    transparent += rgba[pixel * 4 + 3] === 255 ? 0 : 1;
  }
  writeFileSync(keptAs, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]));
  const checked = spawnSync(kPictureCheck, ['compare', keptAs, goldenPath], {encoding: 'utf8'});
  const said = `${checked.stdout ?? ''}${checked.stderr ?? ''}`.trim() || String(checked.error ?? '');
  if (checked.status === 0 && transparent === 0) {
    return null;
  }
  const opacity = transparent === 0 ? '' : `; ${transparent} pixels are not opaque`;
  return `${said}${opacity}; the canvas is in ${keptAs}`;
}
