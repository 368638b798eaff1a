// A plain HTTP client of `--serve` for the benchmarks: the access cookie, and one timed answer.
import http from 'node:http';

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

/** The access cookie the entry address hands out. */
export function tokenCookie(entryUrl) {
  return new Promise((resolve, reject) => {
    const url = new URL(entryUrl);
    http.get({ host: '127.0.0.1', port: url.port, path: url.pathname + url.search, headers: { Host: url.host } }, (res) => {
      res.resume();
      resolve(res.headers['set-cookie'][0].split(';')[0]);
    }).on('error', reject);
  });
}

/**
 * One request over a kept-alive connection to the launch at `entryUrl` (the program answers only
 * requests that name its own host). Resolves with the time to the answer's last byte in ms, the
 * bytes as sent, the content coding and the body (when `keep`); fails on a status other than 200.
 */
export function ask({ entryUrl, cookie, method = 'POST', path, body, encoding, keep = false }) {
  const url = new URL(entryUrl);
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const headers = { Cookie: cookie, Host: url.host };
    if (encoding) headers['Accept-Encoding'] = encoding;
    if (body !== undefined) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    const req = http.request({ host: '127.0.0.1', port: url.port, path, method, agent, headers }, (res) => {
      let size = 0;
      const chunks = [];
      res.on('data', (chunk) => {
        size += chunk.length;
        if (keep) chunks.push(chunk);
      });
      res.on('end', () => {
        if (res.statusCode !== 200) reject(new Error(`${path}: HTTP ${res.statusCode}`));
        else resolve({ ms: Number(process.hrtime.bigint() - started) / 1e6, size, coding: res.headers['content-encoding'] ?? 'none', text: Buffer.concat(chunks).toString() });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}
