// The privacy page, opened from the consent screen and the settings view.
export const PRIVACY_URL = "https://scribwell.vantelo.com/privacy.html";
