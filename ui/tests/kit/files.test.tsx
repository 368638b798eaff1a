/// <reference types="node" />
// Files and framed charts reach the page through their routes by record id only.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chart_frame_url, file_url } from '@/state/files';

describe('file_url', () => {
  it.each([
    ['artifact', '42', '/files/artifacts/42'],
    ['attachment', '9223372036854775807', '/files/attachments/9223372036854775807'],
  ] as const)('%s %s', (kind, id, url) => {
    expect(file_url(kind, id)).toBe(url);
  });

  it('matches the file route the server answers', () => {
    // Vitest runs in ui/ (its config's folder).
    const header = readFileSync(resolve(process.cwd(), '..', 'src', 'server', 'file_routes.h'), 'utf8');
    const pattern = /kFileRoutePattern\s*=\s*R"\((.*)\)";/.exec(header)?.[1];
    expect(pattern).toBeTruthy();
    const route = new RegExp(`^${pattern}$`);
    expect([file_url('artifact', '42'), file_url('attachment', '7')].map((url) => route.test(url))).toEqual([true, true]);
  });

  it.each(['', '../kelvarin.db', '1/2', '-3', '1e3', ' 7', '7?x=1', '%2e%2e'])('refuses %j', (id) => {
    expect(() => file_url('artifact', id)).toThrow('not a record id');
  });
});

describe('chart_frame_url', () => {
  it('matches the chart route the server answers', () => {
    const header = readFileSync(resolve(process.cwd(), '..', 'src', 'server', 'chart_frames.h'), 'utf8');
    const pattern = /kChartRoutePattern\s*=\s*R"\((.*)\)";/.exec(header)?.[1];
    expect(pattern).toBeTruthy();
    expect(chart_frame_url('9223372036854775807', 2)).toBe('/charts/9223372036854775807/2');
    expect(new RegExp(`^${pattern}$`).test(chart_frame_url('42', 0))).toBe(true);
  });

  it.each(['', '../kelvarin.db', '1/2', '7?x=1'])('refuses %j', (id) => {
    expect(() => chart_frame_url(id, 0)).toThrow('not a record id');
  });
});
