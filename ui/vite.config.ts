import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const src = fileURLToPath(new URL('./src', import.meta.url));

// The version is set once, in CMake's project(); the pages show it as __KELVARIN_VERSION__.
const version = /project\(kelvarin VERSION ([0-9.]+)/.exec(
  readFileSync(fileURLToPath(new URL('../CMakeLists.txt', import.meta.url)), 'utf8'),
)?.[1];
if (!version) throw new Error('no project(kelvarin VERSION ...) in CMakeLists.txt');
const inlineScripts = [fileURLToPath(new URL('./src/main/editor_scroll_sync.js', import.meta.url))];

// The server's Content-Security-Policy allows only our own files plus the inline scripts listed
// here by hash; the server reads csp.json from the embedded bundle.
function cspHashes(): Plugin {
  return {
    name: 'kelvarin-csp-hashes',
    generateBundle() {
      const hashes = inlineScripts.map(
        (file) => `'sha256-${createHash('sha256').update(readFileSync(file, 'utf8')).digest('base64')}'`,
      );
      this.emitFile({ type: 'asset', fileName: 'csp.json', source: JSON.stringify({ script_hashes: hashes }) });
    },
  };
}

export default defineConfig({
  resolve: { alias: { '@': src } },
  define: { __KELVARIN_VERSION__: JSON.stringify(version) },
  plugins: [cspHashes()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Stable names: CMake embeds a fixed file list, the server revalidates by ETag.
    rollupOptions: {
      // React Query marks its modules "use client", which means nothing in a single bundle.
      onwarn(warning: { code?: string }, warn: (w: unknown) => void) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
      output: {
        entryFileNames: 'assets/app.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['tests/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    setupFiles: ['tests/support/setup.ts'],
    // A ceiling for a hung test, generous because CI runs the suites side by side on two cores.
    testTimeout: 30000,
  },
} as never);
