// How this build is updated, decided from the application information it reports.

const TITLE = 'Software updates';

const MANUAL = 'Manual updates';

// First matching rule wins; a build that is not a production build never offers the
// update buttons, whatever else it reports.
const RULES = [
  {
    applies: (info) => info.releaseChannel !== 'production',
    detail: 'Private preview updates are installed manually using the next supplied installer.',
    route: 'Private installer', state: MANUAL, canCheck: false,
  },
  {
    applies: (info) => info.distributionChannel === 'mac-app-store',
    detail: 'macOS supplies updates through the Mac App Store.',
    route: 'Mac App Store', state: 'Managed by macOS', canCheck: false,
  },
  {
    applies: (info) => info.distributionChannel === 'direct-macos',
    detail: 'Download the next signed Velmora installer from the Orvane Applications website to update this Mac installation.',
    route: 'Orvane Applications download', state: MANUAL, canCheck: false,
  },
  {
    applies: (info) => info.distributionChannel === 'microsoft-store-msix',
    detail: 'Windows supplies updates through the Microsoft Store.',
    route: 'Microsoft Store', state: 'Managed by Windows', canCheck: false,
  },
  {
    applies: (info) => info.distributionChannel === 'direct-msix',
    detail: 'Windows App Installer uses the organisation’s signed package feed.',
    route: 'Managed MSIX feed', state: 'Managed by App Installer', canCheck: false,
  },
  {
    applies: (info) => info.platform === 'windows' && info.updaterReady === true,
    detail: 'Check for a signed Velmora update. Installation restarts the application.',
    route: 'Signed Velmora updater', state: 'Ready to check', canCheck: true,
  },
  {
    applies: () => true,
    detail: 'Update this installation using a signed installer from your installation provider.',
    route: 'Installation provider', state: MANUAL, canCheck: false,
  },
];

/** The update card's texts and whether it offers the update buttons. Pure. */
export function updatePresentation(info = {}) {
  const rule = RULES.find((candidate) => candidate.applies(info));
  return { title: TITLE, detail: rule.detail, route: rule.route, state: rule.state, canCheck: rule.canCheck };
}
