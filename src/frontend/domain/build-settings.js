// Fixed when the application is built. The host's CMake reads these lines too, so the
// window's content policy and the host's external pages use exactly the same addresses.
export const CATALOGUE_BASE_URL = "https://catalogue.velmora-business.com";
// The desktop window's catalogue: "" answers every look-up inside the window from the
// built-in dataset (at the pages' own address, so it works without a network); a team's
// velmora-catalogue origin (https://host:port) sends the look-ups there instead.
export const DESKTOP_CATALOGUE_BASE_URL = "";
export const MAKER_SITE_URL = "https://www.orvane-applications.com";
