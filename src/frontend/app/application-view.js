// The application view: version and the software-update card with its check and install.
import { updatePresentation } from '../release-info.js';
import { setText } from './dom.js';
import { isDesktopMode, invoke, saveState, errorText } from './storage.js';

const FALLBACK_DEFAULTS = {
  version: 'Unknown',
  releaseChannel: 'internal-preview',
  distributionChannel: 'preview',
};

let pageDefaults = { ...FALLBACK_DEFAULTS };
let pendingVersion = null;

function metaContent(name) {
  return document.querySelector(`meta[name="${name}"]`)?.getAttribute('content') ?? null;
}

/** Reads the build's values written into the page; they stand until the host answers. */
export function readPageDefaults() {
  pageDefaults = {
    version: metaContent('velmora-version') ?? FALLBACK_DEFAULTS.version,
    releaseChannel: metaContent('velmora-release-channel') ?? FALLBACK_DEFAULTS.releaseChannel,
    distributionChannel: metaContent('velmora-distribution-channel') ?? FALLBACK_DEFAULTS.distributionChannel,
  };
  return pageDefaults;
}

function browserPlatform() {
  return navigator.userAgentData?.platform || navigator.platform || 'Desktop';
}

/** Resolves the application information from the host's answer (or none) and the page. */
export function resolveApplicationInfo(answer, defaults, platform, failed) {
  const source = answer ?? {};
  return {
    version: source.version || defaults.version,
    platform: String(source.platform || platform || 'Desktop').toLowerCase(),
    releaseChannel: failed ? 'unverified' : source.releaseChannel || defaults.releaseChannel,
    distributionChannel: source.distributionChannel || defaults.distributionChannel,
    updaterReady: source.updaterReady === true,
  };
}

export async function renderApplicationStatus() {
  let answer = null;
  let failed = false;
  if (isDesktopMode()) {
    try {
      answer = await invoke('application_info');
    } catch {
      failed = true;
    }
  }
  const info = resolveApplicationInfo(answer, pageDefaults, browserPlatform(), failed);
  setText('appVersion', info.version);
  const presentation = updatePresentation(info);
  setText('updateStatusTitle', presentation.title);
  setText('updateStatusDetail', presentation.detail);
  setText('updateRoute', presentation.route);
  setText('updateState', presentation.state);
  document.getElementById('updateActions').hidden = !(isDesktopMode() && presentation.canCheck);
}

function updateButtons() {
  return {
    check: document.getElementById('checkUpdateButton'),
    install: document.getElementById('installUpdateButton'),
  };
}

async function checkForUpdate() {
  const { check, install } = updateButtons();
  check.disabled = true;
  install.hidden = true;
  pendingVersion = null;
  setText('updateState', 'Checking…');
  try {
    const answer = await invoke('check_for_update');
    if (answer === null || answer === undefined) {
      setText('updateState', 'This version is up to date');
    } else {
      const version = answer.version ? String(answer.version) : '';
      pendingVersion = version || null;
      setText('updateState', `Version ${version} available`);
      // Without a version there is nothing the install could ask for.
      install.hidden = !pendingVersion;
      install.textContent = `Install ${version} and restart`;
    }
  } catch (error) {
    setText('updateState', errorText(error));
  } finally {
    check.disabled = false;
  }
}

async function installUpdate() {
  if (!pendingVersion) return;
  const { check, install } = updateButtons();
  const version = pendingVersion;
  check.disabled = true;
  install.disabled = true;
  try {
    await saveState();
    setText('updateState', 'Downloading and verifying the signed update…');
    await invoke('install_checked_update', { version });
  } catch (error) {
    setText('updateState', errorText(error));
  } finally {
    pendingVersion = null;
    install.hidden = true;
    check.disabled = false;
    install.disabled = false;
  }
}

export function initApplicationView() {
  const { check, install } = updateButtons();
  check.addEventListener('click', checkForUpdate);
  install.addEventListener('click', installUpdate);
}
