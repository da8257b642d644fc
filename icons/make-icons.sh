#!/usr/bin/env bash
# Renders the bundle icons from icon.svg (run by hand after changing the drawing;
# the results are committed). Needs ImageMagick and node.
set -euo pipefail
cd "$(dirname "$0")"

render() { # size output
  convert -background none -density 288 icon.svg -resize "$1x$1" -strip "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 48 64 512; do render "$size" "$tmp/$size.png"; done

convert "$tmp/16.png" "$tmp/24.png" 32x32.png "$tmp/48.png" "$tmp/64.png" 128x128@2x.png icon.ico

# An icns file is a list of (type, length, PNG) entries after an 8-byte header.
node - "$tmp" <<'JS'
const { readFileSync, writeFileSync } = require("node:fs");
const dir = process.argv[2];
const entries = [
  ["ic11", "32x32.png"],                               // 16 pt at 2x
  ["ic12", `${dir}/64.png`],                           // 32 pt at 2x
  ["ic07", "128x128.png"],
  ["ic13", "128x128@2x.png"],                          // 128 pt at 2x
  ["ic08", "128x128@2x.png"],
  ["ic09", `${dir}/512.png`],
];
const chunks = entries.map(([type, file]) => {
  const png = readFileSync(file);
  const head = Buffer.alloc(8);
  head.write(type, 0, "latin1");
  head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const header = Buffer.alloc(8);
header.write("icns", 0, "latin1");
header.writeUInt32BE(8 + chunks.reduce((sum, chunk) => sum + chunk.length, 0), 4);
writeFileSync("icon.icns", Buffer.concat([header, ...chunks]));
JS
