/// <reference types="node" />
// The version has one owner, CMake's project(): the build defines it for the pages, and the
// package's own version field says the same.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// Vitest runs in ui/ (its config's folder).
const cmake = readFileSync(resolve(process.cwd(), '..', 'CMakeLists.txt'), 'utf8');
const pkg = JSON.parse(readFileSync(resolve(process.cwd(), 'package.json'), 'utf8')) as { version: string };

describe('version', () => {
  const version = /project\(kelvarin VERSION ([0-9.]+)/.exec(cmake)?.[1];

  it('is the one CMake sets, in the pages and in package.json', () => {
    expect(version).toMatch(/^\d+\.\d+\.\d+$/);
    expect(__KELVARIN_VERSION__).toBe(version);
    expect(pkg.version).toBe(version);
  });
});
