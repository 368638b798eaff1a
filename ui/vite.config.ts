import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const src = fileURLToPath(new URL('./src', import.meta.url));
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
    // A ceiling for a hung test, generous because CI runs the suites side by side on two cores.
    testTimeout: 30000,
  },
} as never);
