// The page table: parse a location into a Route (or a report of every variant tried), write a
// Route back as a path. The report texts are fixed; the UI shows them in the route error.

export type RouteName =
  | 'Conversations'
  | 'AgentsWorkshop'
  | 'WorkflowAutomation'
  | 'ToolsWorkshop'
  | 'ComputerControl'
  | 'SupervisorsWorkshop'
  | 'PlannersWorkshop'
  | 'Settings'
  | 'Blog';

export type Route = { name: Exclude<RouteName, 'Blog'> } | { name: 'Blog'; id: number };

/** The variants in declaration order: the order of parsing and of the report. */
export const ROUTE_TABLE: ReadonlyArray<{ name: RouteName; path: string; segment: string | null }> = [
  { name: 'Conversations', path: '/', segment: null },
  { name: 'AgentsWorkshop', path: '/agents', segment: 'agents' },
  { name: 'WorkflowAutomation', path: '/workflows', segment: 'workflows' },
  { name: 'ToolsWorkshop', path: '/tools', segment: 'tools' },
  { name: 'ComputerControl', path: '/computer', segment: 'computer' },
  { name: 'SupervisorsWorkshop', path: '/supervisors', segment: 'supervisors' },
  { name: 'PlannersWorkshop', path: '/planners', segment: 'planners' },
  { name: 'Settings', path: '/settings', segment: 'settings' },
  { name: 'Blog', path: '/blog/:id', segment: 'blog' },
];

export type MismatchReason =
  | { kind: 'extra_segments'; segments: string }
  | { kind: 'static_mismatch'; expected: string; found: string }
  | { kind: 'dynamic_mismatch'; error: string }
  | { kind: 'dynamic_missing' };

export interface RouteMismatch {
  route: RouteName;
  reason: MismatchReason;
}

export type RouteParseReport = RouteMismatch[];

export type ParseResult = { ok: true; route: Route } | { ok: false; report: RouteParseReport };

export function route_to_path(route: Route): string {
  if (route.name === 'Blog') return `/blog/${encodeURIComponent(String(route.id))}`;
  return ROUTE_TABLE.find((entry) => entry.name === route.name)!.path;
}

/** Reads a signed 32-bit decimal the way a strict integer reader does, digit by digit. */
export function parse_i32(text: string): { ok: true; value: number } | { ok: false; error: string } {
  if (text.length === 0) return { ok: false, error: 'cannot parse integer from empty string' };
  let negative = false;
  let digits = text;
  if (text[0] === '+' || text[0] === '-') {
    negative = text[0] === '-';
    digits = text.slice(1);
    if (digits.length === 0) return { ok: false, error: 'invalid digit found in string' };
  }
  let value = 0;
  for (const ch of digits) {
    if (ch < '0' || ch > '9') return { ok: false, error: 'invalid digit found in string' };
    const digit = ch.charCodeAt(0) - 48;
    value = negative ? value * 10 - digit : value * 10 + digit;
    if (value > 2147483647) return { ok: false, error: 'number too large to fit in target type' };
    if (value < -2147483648) return { ok: false, error: 'number too small to fit in target type' };
  }
  return { ok: true, value: value === 0 ? 0 : value };
}

function hexValue(code: number): number {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 65 && code <= 70) return code - 55;
  if (code >= 97 && code <= 102) return code - 87;
  return -1;
}

/** Percent-decodes a piece as UTF-8; a piece whose bytes are not UTF-8 stays as written. */
export function percent_decode(piece: string): string {
  if (!piece.includes('%')) return piece;
  const raw = new TextEncoder().encode(piece);
  const bytes: number[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 37 && i + 2 < raw.length) {
      const hi = hexValue(raw[i + 1]);
      const lo = hexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes.push(raw[i]);
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(bytes));
  } catch {
    return piece;
  }
}

export function parse_route(location: string): ParseResult {
  let rest = location;
  const hash = rest.indexOf('#');
  if (hash >= 0) rest = rest.slice(0, hash);
  const query = rest.indexOf('?');
  if (query >= 0) rest = rest.slice(0, query);
  if (rest.endsWith('/')) rest = rest.slice(0, -1);
  if (location.length === 0 || location[0] !== '/') return { ok: false, report: [] };

  const segments = rest.split('/').slice(1).map(percent_decode);
  const report: RouteParseReport = [];
  for (const entry of ROUTE_TABLE) {
    const outcome = match_variant(entry.name, entry.segment, segments);
    if ('route' in outcome) return { ok: true, route: outcome.route };
    report.push({ route: entry.name, reason: outcome.reason });
  }
  return { ok: false, report };
}

function match_variant(
  name: RouteName,
  segment: string | null,
  segments: string[],
): { route: Route } | { reason: MismatchReason } {
  if (segment === null) {
    if (segments.length === 0) return { route: { name: 'Conversations' } };
    return { reason: { kind: 'extra_segments', segments: segments.join('/') } };
  }
  if (segments.length === 0 || segments[0] !== segment) {
    // A missing first segment reads as the empty text, as a path of "/" has none.
    return { reason: { kind: 'static_mismatch', expected: segment, found: segments[0] ?? '' } };
  }
  let next = 1;
  let id = 0;
  if (name === 'Blog') {
    if (segments.length < 2) return { reason: { kind: 'dynamic_missing' } };
    const parsed = parse_i32(segments[1]);
    if (!parsed.ok) return { reason: { kind: 'dynamic_mismatch', error: parsed.error } };
    id = parsed.value;
    next = 2;
  }
  if (segments.length > next) return { reason: { kind: 'extra_segments', segments: segments.slice(next).join('/') } };
  if (name === 'Blog') return { route: { name: 'Blog', id } };
  return { route: { name } as Route };
}

function reason_text(reason: MismatchReason): string {
  switch (reason.kind) {
    case 'extra_segments':
      return `Found additional trailing segments: ${reason.segments}`;
    case 'static_mismatch':
      return `Static segment '${reason.expected}' did not match instead found '${reason.found}'`;
    case 'dynamic_mismatch':
      return `Dynamic segment '(id:i32)' did not match: ${reason.error}`;
    case 'dynamic_missing':
      return "Dynamic segment '(id:i32)' was missing";
  }
}

export function report_to_string(report: RouteParseReport): string {
  let out = 'Route did not match:\nAttempted Matches:\n';
  report.forEach((mismatch, index) => {
    const path = ROUTE_TABLE.find((entry) => entry.name === mismatch.route)!.path;
    out += `${index + 1}) Route '${mismatch.route}' ('${path}') did not match:\n${reason_text(mismatch.reason)}\n`;
  });
  return out;
}

/** Plus or minus one, wrapping around in 32 bits as the Blog links do. */
export function wrap_i32(value: number): number {
  return value | 0;
}
