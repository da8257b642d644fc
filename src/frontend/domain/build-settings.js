// Fixed when the application is built. The host's CMake reads this line too, so the
// window's content policy always allows exactly this catalogue origin.
export const CATALOGUE_BASE_URL = "https://catalogue.velmora-business.com";
