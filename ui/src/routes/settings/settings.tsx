// The Settings page: whether the local runtime is ready, the health check's report, the models
// and execution limits (each saved when changed) and the runtime's folders.
import { Caption } from '@/components/caption';
import { Button } from '@/components/button';
import { useAllSettings } from './api/get_all_settings';
import { useOllamaModels } from './api/list_ollama_models';
import { EngineSection } from './components/engine_section';
import { HealthSection } from './components/health_section';
import { IntegritySection } from './components/integrity_section';
import { ReadinessPanel } from './components/readiness_panel';
import { DEFAULT_MODEL } from './readiness';
import { useRuntimeHealth } from './state/use_runtime_health';

export function Settings() {
  const settings = useAllSettings();
  const models = useOllamaModels();
  const { health, failure, running, refresh } = useRuntimeHealth();

  const stored = settings.data ?? {};
  const value = (key: string, otherwise: string) => (Object.hasOwn(stored, key) ? stored[key] : otherwise);
  // No names while the server does not answer: a stored model then shows as not installed.
  const list = models.data?.models;
  const fallback = list && list.length > 0 ? list[0] : DEFAULT_MODEL;
  const chatModel = value('default_chat_model', fallback);
  const titleModel = value('title_generator_model', fallback);

  const onRefresh = () => {
    void settings.refetch();
    void models.refetch();
    refresh();
  };

  return (
    <section className="page custom-scrollbar flex-1 overflow-y-auto bg-slate-50" data-page="Settings">
      <div className="mx-auto flex max-w-6xl flex-col gap-10 px-8 py-10">
        <header className="flex flex-col gap-4 border-b border-slate-200 pb-6 md:flex-row md:items-end md:justify-between">
          <div>
            <h1 className="text-3xl font-black tracking-tight text-slate-900">Settings</h1>
            <p className="mt-2 text-sm text-slate-500">
              Tailor your AI experience. Manage local models, agent constraints, and application preferences.
            </p>
          </div>
          <Button variant="secondary" icon="refresh" onClick={onRefresh} className="self-start md:self-auto">
            Refresh Health
          </Button>
        </header>
        <ReadinessPanel health={health} chatModel={chatModel} titleModel={titleModel} />
        <HealthSection health={health} failure={failure} running={running} />
        <EngineSection
          chatModel={chatModel}
          titleModel={titleModel}
          models={list}
          modelsError={models.data?.error ?? null}
          stored={value}
        />
        <IntegritySection runtimeDir={health?.runtime_dir} />
        <Caption as="footer" className="border-t border-slate-200 pt-6 text-center">
          Kelvarin v{__KELVARIN_VERSION__} - Local runtime command center
        </Caption>
      </div>
    </section>
  );
}
