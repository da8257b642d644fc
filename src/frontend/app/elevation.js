// Rack elevation: a unit-by-unit drawing of one face of a rack.
import { el } from './dom.js';
import {
  isZeroU, isolatedText, normalisedSide, railPositionOf, deviceName, depthWarning,
} from '../domain/index.js';

const STRIP_INSET_PX = 4;
const STRIP_PITCH_PX = 27;

// Devices of one face, highest start unit first; equal starts keep stored order
// (Array.prototype.sort is stable), so 0U strips come last.
export function devicesOnFace(rack, face) {
  return (rack.devices || [])
    .filter((device) => normalisedSide(device.side) === face)
    .sort((a, b) => Number(b.startU) - Number(a.startU));
}

export function deviceLabel(device) {
  return deviceName(device);
}

// A device deeper than the rack is drawn with a sign; the words go to assistive technology.
function depthFlag(rack, device, className) {
  const warning = depthWarning(rack, device);
  if (!warning) return [];
  return [
    el('span', { className, text: '⚠', attrs: { title: warning, 'aria-hidden': 'true' } }),
    el('span', { className: 'visually-hidden', text: ` (${warning})` }),
  ];
}

function deviceTitle(device) {
  return `Open ${isolatedText(device.manufacturer)} ${isolatedText(device.model)} for editing`;
}

function scaleColumn(units) {
  const scale = el('div', { className: 'elevation-scale', attrs: { 'aria-hidden': 'true' } });
  for (let unit = units; unit >= 1; unit -= 1) {
    scale.append(el('div', { className: 'elevation-scale-label', text: `U${unit}` }));
  }
  return scale;
}

function deviceBlock(rack, device, units) {
  const height = Number(device.heightU);
  const rowStart = units - Number(device.startU) - height + 2;
  const flag = depthFlag(rack, device, 'elevation-block-warning');
  return el('button', {
    className: `elevation-block${flag.length ? ' too-deep' : ''}`,
    attrs: {
      type: 'button',
      title: deviceTitle(device),
      style: `grid-row: ${rowStart} / span ${height}`,
    },
    dataset: { rackId: rack.id, deviceId: device.id },
  },
  el('span', { className: 'elevation-block-label', text: deviceLabel(device) }),
  flag,
  el('span', { className: 'elevation-block-units', text: `${device.heightU}U` }));
}

function stripEdge(device) {
  return railPositionOf(device) === 'Right' ? 'right' : 'left';
}

function pduStrip(rack, device, index) {
  const edge = stripEdge(device);
  const inset = STRIP_INSET_PX + STRIP_PITCH_PX * index;
  const flag = depthFlag(rack, device, 'elevation-strip-warning');
  return el('button', {
    className: `elevation-strip elevation-strip-${edge}${flag.length ? ' too-deep' : ''}`,
    attrs: { type: 'button', title: deviceTitle(device), style: `${edge}: ${inset}px` },
    dataset: { rackId: rack.id, deviceId: device.id },
  },
  el('span', { className: 'elevation-strip-label', text: device.assetTag || device.model || '' }),
  flag,
  el('span', { className: 'elevation-strip-foot', text: '0U' }));
}

export function renderElevation(rack, face) {
  const units = Math.max(0, Math.floor(Number(rack.units)) || 0);
  const devices = devicesOnFace(rack, face);
  const body = el('div', {
    className: `elevation-body${face === 'Rear' ? ' is-rear' : ''}`,
    attrs: { style: `grid-template-rows: repeat(${units}, 34px)` },
  });
  devices.filter((device) => !isZeroU(device))
    .forEach((device) => body.append(deviceBlock(rack, device, units)));
  // The blocks keep clear of the strips' lanes along each rail, so no strip covers the
  // start or end of a label.
  const lanes = { left: 0, right: 0 };
  devices.filter(isZeroU).forEach((device, index) => {
    body.append(pduStrip(rack, device, index));
    lanes[stripEdge(device)] = STRIP_INSET_PX + STRIP_PITCH_PX * (index + 1);
  });
  body.style.paddingLeft = `${lanes.left}px`;
  body.style.paddingRight = `${lanes.right}px`;
  return el('div', {
    className: 'elevation',
    attrs: { role: 'group', 'aria-label': `${face} elevation of ${isolatedText(rack.name)}` },
  }, scaleColumn(units), body);
}
