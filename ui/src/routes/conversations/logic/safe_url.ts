// Which urls a reply may point at. Reply text comes from models and web pages, so a link may
// only lead to http(s) or mailto, and an image may only load from http(s) or an inline image.
function scheme_of(url: string): string | null {
  const m = /^\s*([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url);
  return m ? m[1].toLowerCase() : null;
}

export function safe_link_url(url: string): string | null {
  const scheme = scheme_of(url);
  return scheme === 'http' || scheme === 'https' || scheme === 'mailto' ? url : null;
}

export function safe_image_url(url: string): string | null {
  const scheme = scheme_of(url);
  if (scheme === 'http' || scheme === 'https') return url;
  return /^\s*data:image\//i.test(url) ? url : null;
}
