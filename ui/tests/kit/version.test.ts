/// <reference types="node" />
// The version has one owner, CMake's project(): the build defines it for the pages, and the
// package carries none that could drift from it.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// Vitest runs in ui/ (its config's folder).
const cmake = readFileSync(resolve(process.cwd(), '..', 'CMakeLists.txt'), 'utf8');
const pkg = JSON.parse(readFileSync(resolve(process.cwd(), 'package.json'), 'utf8')) as { version?: string };

describe('version', () => {
  const version = /project\(kelvarin VERSION ([0-9.]+)/.exec(cmake)?.[1];

  it('is the one CMake sets, and package.json names none', () => {
    expect(version).toMatch(/^\d+\.\d+\.\d+$/);
    expect(__KELVARIN_VERSION__).toBe(version);
    expect(pkg.version).toBeUndefined();
  });
});
