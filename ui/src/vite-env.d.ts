/// <reference types="vite/client" />

/** The program's version, from CMake's project() at build time. */
declare const __KELVARIN_VERSION__: string;
