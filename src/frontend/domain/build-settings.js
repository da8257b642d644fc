// Fixed when the application is built. The host's CMake reads these lines too, so the
// window's content policy and the host's external pages use exactly the same addresses.
export const CATALOGUE_BASE_URL = "https://catalogue.velmora-business.com";
export const MAKER_SITE_URL = "https://www.orvane-applications.com";
