/// <reference types="node" />
// Reads the operation names out of the C++ route table: every `{"name", Needs::...` entry in the
// server's sources, wherever the table is split into page groups or files.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const ENTRY = /\{\s*"([A-Za-z0-9_]+)"\s*,\s*Needs::/g;

/** Operation names of one source text, in order; comments are skipped. */
export function route_names(source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
  return [...code.matchAll(ENTRY)].map((m) => m[1]);
}

/** Operation names of every .cpp file under `dir`. */
export function route_names_under(dir: string): string[] {
  const names: string[] = [];
  for (const entry of readdirSync(dir).sort()) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) names.push(...route_names_under(path));
    else if (entry.endsWith('.cpp')) names.push(...route_names(readFileSync(path, 'utf8')));
  }
  return names;
}
