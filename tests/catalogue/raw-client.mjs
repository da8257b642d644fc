// Raw HTTP/1.1 over TLS on loopback, for what an ordinary client library will not send:
// dripped headers, floods of header lines, pipelined requests, bodies on a GET. Used by
// the server's tests and its load benchmark; every loop is bounded in count and time.
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';

export const LOOKUP = '/v1/specifications?manufacturer=Dell&model=R640&category=server';

/** A TLS connection to 127.0.0.1:`port` trusting only `ca`. */
export function tlsSocket(port, ca) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, ca, servername: 'localhost' }, () => resolve(socket));
    socket.once('error', reject);
  });
}

/** A plain TCP connection that never starts TLS. */
export async function tcpSocket(port) {
  const socket = net.connect(port, '127.0.0.1');
  await once(socket, 'connect');
  return socket;
}

/** Resolves true when the socket is closed, or false after `ms`. */
export function closedWithin(socket, ms) {
  if (socket.destroyed) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    socket.once('close', () => { clearTimeout(timer); resolve(true); });
  });
}

/** Splits a stream of answers by their Content-Length; `heads` marks answers to HEAD. */
export function parseAnswers(text, heads = []) {
  const answers = [];
  let rest = text;
  for (let end = rest.indexOf('\r\n\r\n'); end >= 0; end = rest.indexOf('\r\n\r\n')) {
    const [statusLine, ...lines] = rest.slice(0, end).split('\r\n');
    const headers = Object.fromEntries(lines.map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
    }));
    const length = heads[answers.length] ? 0 : Number(headers['content-length'] ?? 0);
    answers.push({ status: Number(statusLine.split(' ')[1]), headers, body: rest.slice(end + 4, end + 4 + length) });
    rest = rest.slice(end + 4 + length);
  }
  return answers;
}

/** Sends `bytes` on a fresh connection and reads until the server closes it (at most 5 s). */
export async function exchange(port, ca, bytes, heads) {
  const socket = await tlsSocket(port, ca);
  let text = '';
  socket.on('data', (chunk) => { text += chunk.toString('latin1'); });
  socket.on('error', () => {});
  socket.write(bytes);
  const closed = await closedWithin(socket, 5000);
  socket.destroy();
  return { closed, answers: parseAnswers(text, heads) };
}

export function get(target, headers = '', body = '') {
  return `GET ${target} HTTP/1.1\r\nHost: localhost\r\n${headers}\r\n${body}`;
}

export function residentKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

/**
 * Opens `dripping` TLS clients that send one byte of a request each second (for at most
 * `seconds`) and `silent` TCP clients that never start TLS. `stop()` ends the drip and
 * closes them all.
 */
export async function slowClients(port, ca, { dripping, silent, seconds = 15 }) {
  // All at once, so that the first are still well within the server's deadline when the last connect.
  const drips = await Promise.all(Array.from({ length: dripping }, () => tlsSocket(port, ca)));
  const quiet = await Promise.all(Array.from({ length: silent }, () => tcpSocket(port)));
  const all = [...drips, ...quiet];
  for (const socket of all) socket.on('error', () => {});
  const header = get(LOOKUP);
  const state = { sent: 0, all };
  const drip = setInterval(() => {
    state.sent += 1;
    for (const socket of drips) if (!socket.destroyed) socket.write(header.slice(state.sent - 1, state.sent));
    if (state.sent >= seconds) clearInterval(drip);
  }, 1000);
  state.stop = () => {
    clearInterval(drip);
    for (const socket of all) socket.destroy();
  };
  return state;
}

/** Offers up to a million header lines, in batches of 10,000, until the server answers or closes. */
export async function headerFlood(port, ca) {
  const batch = 'X-Filler: y\r\n'.repeat(10000);
  const socket = await tlsSocket(port, ca);
  let text = '';
  socket.on('data', (chunk) => { text += chunk; });
  socket.on('error', () => {});
  socket.write(`GET ${LOOKUP} HTTP/1.1\r\nHost: localhost\r\n`);
  const closed = closedWithin(socket, 10000);
  for (let sent = 0; sent < 1_000_000 && !text && !socket.destroyed; sent += 10000) {
    // A reset while writing ends the flood as a close does.
    if (!socket.write(batch)) await Promise.race([once(socket, 'drain').catch(() => {}), closed]);
  }
  await closed;
  socket.destroy();
  return parseAnswers(text);
}
