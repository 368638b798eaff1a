// The readiness summary the Settings page derives from a runtime health report.
import type { RuntimeHealth } from '@/state/records';

export const DEFAULT_MODEL = 'qwen2.5:7b-instruct';
export const CHECKING_TEXT = 'Checking local runtime health...';

export function readiness_score(h: RuntimeHealth | undefined): number {
  if (!h) return 0;
  return [
    h.ollama_reachable,
    h.chat_model_installed,
    h.native_tools_active,
    h.protoc_path !== null,
    h.title_model_installed,
  ].filter(Boolean).length;
}

export function headline_and_next_step(h: RuntimeHealth | undefined): { headline: string; next_step: string } {
  if (!h) return { headline: CHECKING_TEXT, next_step: 'Checking runtime' };
  if (!h.ollama_reachable)
    return { headline: 'Ollama is offline. Start it before expecting chat or orchestration to run.', next_step: 'Start Ollama' };
  if (h.chat_model_installed && h.protoc_path !== null && h.native_tools_active) {
    return {
      headline:
        h.python_command !== null
          ? 'Local runtime is ready for chat, native tools, and optional Python extensions.'
          : 'Local runtime is ready for chat and native tools. Python is optional for advanced extensions.',
      next_step: h.title_model_installed ? 'Runtime looks healthy' : 'Pick utility model',
    };
  }
  if (!h.chat_model_installed)
    return {
      headline: 'Your selected runtime model is not installed yet. Pick an installed model or pull the missing one.',
      next_step: 'Choose installed model',
    };
  if (h.protoc_path === null)
    return {
      headline: 'protoc is missing. Build and generation flows will stay blocked until it is available.',
      next_step: 'Install protoc',
    };
  return {
    headline: 'The native tool runtime is not ready yet. Restart Kelvarin and refresh this panel.',
    next_step: 'Restart native runtime',
  };
}

export function checklist(h: RuntimeHealth): ReadonlyArray<{ title: string; done: boolean; detail: string }> {
  return [
    { title: 'Ollama reachable', done: h.ollama_reachable, detail: 'The local model endpoint must answer before chat can work.' },
    {
      title: 'Runtime model installed',
      done: h.chat_model_installed,
      detail: 'Your selected default model should exist in Ollama.',
    },
    {
      title: 'Native tools active',
      done: h.native_tools_active,
      detail: 'Core web, HTTP, and monitoring tools run natively now.',
    },
    { title: 'protoc detected', done: h.protoc_path !== null, detail: 'Build and generation flows use this binary.' },
    { title: 'Utility model ready', done: h.title_model_installed, detail: 'Use a lighter model for titles and summaries.' },
  ];
}

export interface HealthCardProps {
  title: string;
  status: string;
  ok: boolean;
  detail: string;
  value: string;
  icon: string;
}

export function health_cards(h: RuntimeHealth): HealthCardProps[] {
  return [
    {
      title: 'Ollama',
      status: h.ollama_reachable ? 'reachable' : 'offline',
      ok: h.ollama_reachable,
      detail: h.ollama_reachable
        ? `Endpoint: ${h.ollama_url}. ${h.models.length} model(s) discovered.`
        : `Endpoint: ${h.ollama_url}. Start Ollama, then refresh this panel.`,
      value: h.ollama_url,
      icon: 'hub',
    },
    {
      title: 'Selected Runtime Model',
      status: h.chat_model_installed ? 'ready' : 'missing',
      ok: h.chat_model_installed,
      detail: h.chat_model_installed
        ? 'This is the default model used when Kelvarin routes chat and orchestration work.'
        : 'Pick one of the installed Ollama models above or pull this model first.',
      value: h.chat_model,
      icon: 'smart_toy',
    },
    {
      title: 'Native Tool Runtime',
      status: h.native_tools_active ? 'active' : 'offline',
      ok: h.native_tools_active,
      detail: 'Core Kelvarin tools now execute in the native runtime instead of depending on Python.',
      // What this program is: its core tools are native C++ code.
      value: 'native C++ core tools',
      icon: 'terminal',
    },
    {
      title: 'Python Extensions',
      status: h.python_command !== null ? 'available' : 'optional',
      ok: true,
      detail:
        h.python_command !== null
          ? 'Advanced and legacy extension tools can still run through Python when needed.'
          : 'Python is not required for core use, but some advanced extension tools will stay unavailable until it is installed.',
      value: h.python_command ?? 'python (optional, not found)',
      icon: 'integration_instructions',
    },
    {
      title: 'protoc',
      status: h.protoc_path !== null ? 'found' : 'missing',
      ok: h.protoc_path !== null,
      detail: 'Build generation and protobuf-dependent flows look here first.',
      value: h.protoc_path ?? 'protoc (not found)',
      icon: 'inventory_2',
    },
    {
      title: 'Utility Model',
      status: h.title_model_installed ? 'ready' : 'missing',
      ok: h.title_model_installed,
      detail: 'This lighter model handles conversation titles and small summary tasks.',
      value: h.title_model,
      icon: 'auto_awesome',
    },
    {
      title: 'Runtime Directory',
      status: 'active',
      ok: true,
      detail: 'Kelvarin stages helper scripts and runtime files in this local directory.',
      value: h.runtime_dir,
      icon: 'snippet_folder',
    },
  ];
}

/** The tone of a check's pill: green when it passes, amber for something missing, red otherwise. */
export function health_tone(ok: boolean, status: string): string {
  if (ok) return 'green';
  return status === 'missing' ? 'amber' : 'red';
}
