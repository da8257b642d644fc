// One saving tab where the browser has no Web Locks (a plain-http address other than
// localhost): a lease in localStorage names the tab that holds the Workspace until a
// moment it keeps moving forward. Another tab takes it only once it has run out (the
// holder closed or crashed), and a tab that finds its lease taken saves nothing more.
const LEASE_ITEM = 'velmora-owner';
// Longer than a hidden tab's timers may be held back (a minute in Chromium).
const LEASE_MS = 150_000;
const RENEW_MS = 20_000;

const tab = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
let held = false;

function readLease() {
  try {
    const lease = JSON.parse(localStorage.getItem(LEASE_ITEM));
    return typeof lease?.tab === 'string' && Number.isFinite(lease?.until) ? lease : null;
  } catch {
    return null;
  }
}

function writeLease() {
  localStorage.setItem(LEASE_ITEM, JSON.stringify({ tab, until: Date.now() + LEASE_MS }));
}

/** True when this tab holds the lease now (it may have been taken since). */
export function holdsLease() {
  return held && readLease()?.tab === tab;
}

/**
 * Takes the lease when it is free or has run out, and keeps it while the tab is open;
 * `onLost` runs if another tab takes it meanwhile. Answers false when another tab holds
 * it, and null when the browser has no localStorage to keep one in.
 */
export function claimLease(onLost) {
  try {
    const lease = readLease();
    if (lease && lease.tab !== tab && lease.until > Date.now()) return false;
    writeLease();
    // Two tabs starting at once: the last to write wins, and the other sees it here.
    held = readLease()?.tab === tab;
  } catch {
    return null;
  }
  if (!held) return false;
  const timer = setInterval(() => {
    if (!holdsLease()) {
      held = false;
      clearInterval(timer);
      onLost();
      return;
    }
    try {
      writeLease();
    } catch {
      // Kept until it runs out; the next renewal tries again.
    }
  }, RENEW_MS);
  addEventListener('pagehide', () => {
    if (holdsLease()) localStorage.removeItem(LEASE_ITEM);
    held = false;
  });
  return true;
}
