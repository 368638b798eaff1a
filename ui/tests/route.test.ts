// The route table: parsing with its exact reports, path writing and the round trip.
import { describe, expect, it } from 'vitest';
import { parse_route, report_to_string, route_to_path, type Route } from '@/components/router/route';

const HEADS = [
  "Route 'Conversations' ('/') did not match:",
  "Route 'AgentsWorkshop' ('/agents') did not match:",
  "Route 'WorkflowAutomation' ('/workflows') did not match:",
  "Route 'ToolsWorkshop' ('/tools') did not match:",
  "Route 'ComputerControl' ('/computer') did not match:",
  "Route 'SupervisorsWorkshop' ('/supervisors') did not match:",
  "Route 'PlannersWorkshop' ('/planners') did not match:",
  "Route 'Settings' ('/settings') did not match:",
  "Route 'Blog' ('/blog/:id') did not match:",
];

function reportLines(location: string): string[] {
  const parsed = parse_route(location);
  if (parsed.ok) throw new Error(`${location} parsed as ${JSON.stringify(parsed.route)}`);
  return report_to_string(parsed.report).split('\n');
}

/** The reason line of report entry `n` (counted from 1). */
function reason(location: string, n: number): string {
  const lines = reportLines(location);
  expect(lines[2 * n]).toBe(`${n}) ${HEADS[n - 1]}`);
  return lines[2 * n + 1];
}

describe('parse_route', () => {
  it.each<[string, Route]>([
    ['/', { name: 'Conversations' }],
    ['/agents', { name: 'AgentsWorkshop' }],
    ['/agents/', { name: 'AgentsWorkshop' }],
    ['/agents?tab=1', { name: 'AgentsWorkshop' }],
    ['/agents#x', { name: 'AgentsWorkshop' }],
    ['/%61gents', { name: 'AgentsWorkshop' }],
    ['/workflows', { name: 'WorkflowAutomation' }],
    ['/tools', { name: 'ToolsWorkshop' }],
    ['/computer', { name: 'ComputerControl' }],
    ['/supervisors', { name: 'SupervisorsWorkshop' }],
    ['/planners', { name: 'PlannersWorkshop' }],
    ['/settings', { name: 'Settings' }],
    ['/blog/5', { name: 'Blog', id: 5 }],
    ['/blog/+5', { name: 'Blog', id: 5 }],
    ['/blog/-0', { name: 'Blog', id: 0 }],
    ['/blog/-2147483648', { name: 'Blog', id: -2147483648 }],
    ['/blog/2147483647', { name: 'Blog', id: 2147483647 }],
  ])('%s parses', (location, route) => {
    expect(parse_route(location)).toEqual({ ok: true, route });
  });

  it.each(['', 'agents'])('%j fails with an empty report', (location) => {
    expect(parse_route(location)).toEqual({ ok: false, report: [] });
    expect(report_to_string([])).toBe('Route did not match:\nAttempted Matches:\n');
  });

  it('prints all nine entries of a failed path in declaration order', () => {
    const lines = reportLines('/agents/x/y');
    expect(lines.slice(0, 2)).toEqual(['Route did not match:', 'Attempted Matches:']);
    expect(lines).toHaveLength(2 + 2 * 9 + 1);
    expect(lines[lines.length - 1]).toBe('');
    HEADS.forEach((head, i) => expect(lines[2 + 2 * i]).toBe(`${i + 1}) ${head}`));
    expect(lines[3]).toBe('Found additional trailing segments: agents/x/y');
    expect(lines[5]).toBe('Found additional trailing segments: x/y');
    expect(lines[7]).toBe("Static segment 'workflows' did not match instead found 'agents'");
    expect(lines[19]).toBe("Static segment 'blog' did not match instead found 'agents'");
  });

  it.each<[string, number, string]>([
    ['/Agents', 2, "Static segment 'agents' did not match instead found 'Agents'"],
    ['//', 1, 'Found additional trailing segments: '],
    ['/agents//', 2, 'Found additional trailing segments: '],
    ['/blog', 9, "Dynamic segment '(id:i32)' was missing"],
    ['/blog/', 9, "Dynamic segment '(id:i32)' was missing"],
    ['/blog//', 9, "Dynamic segment '(id:i32)' did not match: cannot parse integer from empty string"],
    ['/blog/abc', 9, "Dynamic segment '(id:i32)' did not match: invalid digit found in string"],
    ['/blog/-', 9, "Dynamic segment '(id:i32)' did not match: invalid digit found in string"],
    ['/blog/+-1', 9, "Dynamic segment '(id:i32)' did not match: invalid digit found in string"],
    ['/blog/2147483648', 9, "Dynamic segment '(id:i32)' did not match: number too large to fit in target type"],
    ['/blog/-2147483649', 9, "Dynamic segment '(id:i32)' did not match: number too small to fit in target type"],
    ['/blog/5/x', 9, 'Found additional trailing segments: x'],
    ['/nowhere', 1, 'Found additional trailing segments: nowhere'],
    ['/a%2Fb', 1, 'Found additional trailing segments: a/b'],
    ['/%FF', 1, 'Found additional trailing segments: %FF'],
  ])('%s: entry %i reads %j', (location, entry, text) => {
    expect(reason(location, entry)).toBe(text);
  });
});

describe('route_to_path', () => {
  it.each<[Route, string]>([
    [{ name: 'Conversations' }, '/'],
    [{ name: 'AgentsWorkshop' }, '/agents'],
    [{ name: 'WorkflowAutomation' }, '/workflows'],
    [{ name: 'ToolsWorkshop' }, '/tools'],
    [{ name: 'ComputerControl' }, '/computer'],
    [{ name: 'SupervisorsWorkshop' }, '/supervisors'],
    [{ name: 'PlannersWorkshop' }, '/planners'],
    [{ name: 'Settings' }, '/settings'],
    [{ name: 'Blog', id: 7 }, '/blog/7'],
    [{ name: 'Blog', id: -3 }, '/blog/-3'],
  ])('%j is written as %s and parses back', (route, path) => {
    expect(route_to_path(route)).toBe(path);
    expect(parse_route(path)).toEqual({ ok: true, route });
  });

  it.each([0, 1, -1, 2147483647, -2147483648])('Blog %i survives the round trip', (id) => {
    expect(parse_route(route_to_path({ name: 'Blog', id }))).toEqual({ ok: true, route: { name: 'Blog', id } });
  });
});
