// The Settings page: models and execution limits, each saved when changed, beside the readiness
// of the local runtime. The health check runs as a job on the program's side; the page shows the
// last report until a new one arrives.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ChecklistItem } from '@/components/checklist_item';
import { Icon } from '@/components/icon';
import { ModelSelect } from '@/components/model_select';
import { Spinner } from '@/components/spinner';
import { Switch } from '@/components/switch';
import { useOpMutation, useOpQuery } from '@/state/queries';
import { useJob } from '@/state/use_job';
import type { ApiError, Id } from '@/state/api_client';
import type { RuntimeHealth } from '@/state/records';
import {
  CHECKING_TEXT,
  checklist,
  DEFAULT_MODEL,
  headline_and_next_step,
  health_cards,
  pill_colour,
  readiness_score,
  type HealthCardProps,
} from './readiness';
import { Button } from '@/components/button';

const VERSION = __KELVARIN_VERSION__;
const CARD = 'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm';
const CAPTION = 'text-[10px] font-black uppercase tracking-[0.2em] text-slate-400';

/** Starts a health check on first render and on `refresh`; keeps the last report. */
function useRuntimeHealth() {
  const [jobId, setJobId] = useState<Id | null>(null);
  const [health, setHealth] = useState<RuntimeHealth | undefined>(undefined);
  const [failure, setFailure] = useState<string | null>(null);
  const start = useOpMutation('check_runtime_health', {
    quiet: true,
    onSuccess: (answer) => setJobId(answer.job_id),
  });
  const job = useJob(jobId, {
    intervalMs: 300,
    onEnd: (status) => {
      if (status.state === 'completed') {
        setHealth(status.result as RuntimeHealth);
        setFailure(null);
      } else {
        setFailure(status.error ?? 'the check ended without a report');
      }
    },
  });
  const refresh = () => start.mutate({}, { onError: (error) => setFailure(error.message) });
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    refresh();
  });
  return { health, failure, running: start.isPending || job.running, refresh };
}

export function Settings() {
  const settings = useOpQuery('get_all_settings');
  const models = useOpQuery('list_ollama_models');
  const { health, failure, running, refresh } = useRuntimeHealth();

  const stored = settings.data ?? {};
  // No names while the server does not answer: a stored model then shows as not installed.
  const list = models.data?.models;
  const fallback = list && list.length > 0 ? list[0] : DEFAULT_MODEL;
  const value = (key: string, otherwise: string) => (Object.hasOwn(stored, key) ? stored[key] : otherwise);
  const chatModel = value('default_chat_model', fallback);
  const titleModel = value('title_generator_model', fallback);
  const { headline, next_step } = headline_and_next_step(health);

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
          <Button
            variant="bare"
            onClick={onRefresh}
            className="inline-flex items-center gap-2 self-start rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-bold text-slate-700 hover:bg-slate-50 md:self-auto"
          >
            <Icon name="refresh" size={18} /> Refresh Health
          </Button>
        </header>

        <section className="grid gap-6 lg:grid-cols-[1fr_300px]">
          <div className={CARD}>
            <div className="flex items-start justify-between gap-4">
              <div>
                <p className={CAPTION}>Runtime Command Center</p>
                <h2 className="mt-2 text-xl font-black text-slate-900">
                  See if Kelvarin is actually ready before you run anything.
                </h2>
                <p className="mt-2 text-sm text-slate-600" data-headline>
                  {headline}
                </p>
              </div>
              <div className="rounded-2xl border border-slate-200 bg-slate-50 px-4 py-3 text-right">
                <p className={CAPTION}>Checks Passing</p>
                <p className="text-3xl font-black text-slate-900" data-score>
                  {readiness_score(health)}/5
                </p>
              </div>
            </div>
            <div className="mt-5 grid gap-3 sm:grid-cols-3">
              <SummaryTile
                label="Runtime Model"
                value={chatModel}
                detail="Primary model for chat, planners, and supervisors"
                icon="smart_toy"
              />
              <SummaryTile
                label="Utility Model"
                value={titleModel}
                detail="Used for lighter naming and summary tasks"
                icon="auto_awesome"
              />
              <SummaryTile
                label="Next Step"
                value={next_step}
                detail="Most important fix before relying on the system"
                icon="flag"
              />
            </div>
          </div>
          <div className={CARD}>
            <p className={CAPTION}>First-Run Checklist</p>
            <h2 className="mt-2 text-lg font-black text-slate-900">Before you trust a run</h2>
            <div className="mt-4 flex flex-col gap-3">
              {health ? (
                checklist(health).map((item) => <ChecklistItem key={item.title} {...item} />)
              ) : (
                <p className="text-sm text-slate-400">Waiting for runtime checks to finish...</p>
              )}
            </div>
          </div>
        </section>

        <section>
          <SectionHead
            icon="monitor_heart"
            tone="bg-emerald-50 text-emerald-600"
            title="Runtime Health"
            line="Verify that Ollama, your selected model, and local dependencies are ready."
          >
            <p className="text-xs text-slate-500" data-last-check>
              {health ? `Last check: ${health.checked_at} UTC` : 'No check has finished yet'}
              {running && health ? ' · checking again...' : ''}
            </p>
          </SectionHead>
          {failure && (
            <p
              role="alert"
              className="mt-4 rounded-2xl border border-red-200 bg-red-50 p-4 text-sm text-red-700"
              data-health-error
            >
              The runtime health check failed: {failure}
            </p>
          )}
          {health ? (
            <>
              <div className="mt-5 grid gap-4 md:grid-cols-2">
                {health_cards(health)
                  .slice(0, 5)
                  .map((card) => (
                    <HealthCard key={card.title} {...card} />
                  ))}
              </div>
              <div className="mt-4 grid gap-4 lg:grid-cols-2">
                {health_cards(health)
                  .slice(5)
                  .map((card) => (
                    <HealthCard key={card.title} {...card} />
                  ))}
              </div>
            </>
          ) : (
            !failure && (
              <div className="mt-5 flex items-center gap-3 rounded-2xl border border-slate-200 bg-white p-6 text-sm text-slate-500">
                <Spinner className="text-blue-600" /> {CHECKING_TEXT}
              </div>
            )
          )}
        </section>

        <section>
          <SectionHead
            icon="psychology"
            tone="bg-blue-50 text-blue-600"
            title="Intelligence Engine"
            line="Configure models and execution limits."
          />
          <div className="mt-5 grid gap-6 lg:grid-cols-2">
            <div className={CARD}>
              <p className={CAPTION}>Model Selection</p>
              <h3 className="mt-2 text-lg font-black text-slate-900">Choose runtime and utility models</h3>
              <Row
                label="Default Runtime Model"
                line="Fallback model for chat, planners, supervisors, and new records when a saved model is unavailable."
              >
                <ModelSetting setting="default_chat_model" value={chatModel} models={list} />
              </Row>
              <Row label="Utility Model" line="Lightweight model for titles and summaries.">
                <ModelSetting setting="title_generator_model" value={titleModel} models={list} />
              </Row>
              {models.data?.error && (
                <p className="mt-4 text-xs text-amber-700" data-models-error>
                  The model server did not answer ({models.data.error}); only the stored models are shown.
                </p>
              )}
            </div>
            <div className={CARD}>
              <p className={CAPTION}>Execution Limits</p>
              <h3 className="mt-2 text-lg font-black text-slate-900">Control runtime boundaries</h3>
              <Row label="Maximum Tool Iterations" line="Limit how many times an agent can call tools per step.">
                <NumberSetting setting="max_iterations" stored={value('max_iterations', '10')} unit="Turns" min={1} max={50} />
              </Row>
              <Row label="Tool Timeout" line="Maximum runtime allowed for each tool invocation.">
                <NumberSetting
                  setting="tool_timeout_ms"
                  stored={value('tool_timeout_ms', '45000')}
                  unit="ms"
                  min={1000}
                  max={300000}
                  step={1000}
                />
              </Row>
              <Row label="Model Timeout" line="Maximum time allowed for planner, supervisor, and synthesis model calls.">
                <NumberSetting
                  setting="model_timeout_ms"
                  stored={value('model_timeout_ms', '90000')}
                  unit="ms"
                  min={1000}
                  max={600000}
                  step={1000}
                />
              </Row>
            </div>
          </div>
        </section>

        <section>
          <SectionHead
            icon="shield"
            tone="bg-slate-100 text-slate-600"
            title="System Integrity"
            line="Privacy settings and local environment control."
          />
          <div className="mt-5 grid gap-6 lg:grid-cols-2">
            <div className={CARD + ' flex items-start justify-between gap-4'}>
              <div>
                <h3 className="text-sm font-bold text-slate-900">Strict Offline Mode</h3>
                <p className="mt-1 text-xs text-slate-500">Force all processing to happen on your local machine.</p>
                <p className="mt-2 text-xs text-slate-400" data-offline-note>
                  Not enforced: web tools reach the network when a task asks for them.
                </p>
              </div>
              <Switch checked={false} disabled onChange={() => {}} label="Strict Offline Mode" />
            </div>
            <div className={CARD}>
              <h3 className="text-sm font-bold text-slate-900">Runtime Diagnostics</h3>
              <p className="mt-1 text-xs text-slate-500">
                Current local runtime paths used for native tool execution and staging.
              </p>
              <p className={CAPTION + ' mt-4'}>Core Runtime</p>
              <p className="mt-1 rounded-lg bg-slate-900/5 px-3 py-2 font-mono text-xs text-slate-700">
                native C++ tool execution
              </p>
              <p className={CAPTION + ' mt-3'}>Runtime Directory</p>
              <p className="mt-1 break-all rounded-lg bg-slate-900/5 px-3 py-2 font-mono text-xs text-slate-700" data-runtime-dir>
                {health?.runtime_dir ?? CHECKING_TEXT}
              </p>
            </div>
          </div>
        </section>

        <footer className="border-t border-slate-200 pt-6 text-center text-[10px] font-bold uppercase tracking-[0.2em] text-slate-400">
          Kelvarin v{VERSION} - Local runtime command center
        </footer>
      </div>
    </section>
  );
}

function SectionHead({
  icon,
  tone,
  title,
  line,
  children,
}: {
  icon: string;
  tone: string;
  title: string;
  line: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-center gap-4">
      <span className={'flex h-11 w-11 items-center justify-center rounded-2xl ' + tone}>
        <Icon name={icon} size={24} />
      </span>
      <div className="min-w-0 flex-1">
        <h2 className="text-xl font-black text-slate-900">{title}</h2>
        <p className="text-sm text-slate-500">{line}</p>
      </div>
      {children}
    </div>
  );
}

function Row({ label, line, children }: { label: string; line: string; children: ReactNode }) {
  return (
    <div className="mt-5 flex flex-col gap-3 border-t border-slate-100 pt-5 sm:flex-row sm:items-center sm:justify-between">
      <div className="min-w-0">
        <p className="text-sm font-bold text-slate-900">{label}</p>
        <p className="text-xs text-slate-500">{line}</p>
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

/** A setting's save: one at a time through the mutation, the refusal kept for its field. */
function useSettingSave(setting: string) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const save = useOpMutation('save_setting', { invalidates: ['get_all_settings'], quiet: true });
  const commit = (value: string) =>
    save.mutate(
      { key: setting, value },
      { onSuccess: () => setRefusal(null), onError: (error: ApiError) => setRefusal(error.message) },
    );
  return { refusal, setRefusal, commit };
}

function Refusal({ setting, text }: { setting: string; text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="max-w-[18rem] text-right text-xs font-semibold text-red-600" data-refusal={setting}>
      {text}
    </p>
  );
}

function ModelSetting({ setting, value, models }: { setting: string; value: string; models: readonly string[] | undefined }) {
  const { refusal, commit } = useSettingSave(setting);
  return (
    <div className="flex flex-col items-end gap-1">
      <ModelSelect data-field={setting} models={models} value={value} onChange={commit} />
      <Refusal setting={setting} text={refusal} />
    </div>
  );
}

// Saved when the value is committed (leaving the field or Enter); a refused value stays in the
// field with the reason under it.
function NumberSetting({
  setting,
  stored,
  unit,
  ...limits
}: {
  setting: string;
  stored: string;
  unit: string;
  min: number;
  max: number;
  step?: number;
}) {
  const [draft, setDraft] = useState(stored);
  const [seen, setSeen] = useState(stored);
  const { refusal, setRefusal, commit } = useSettingSave(setting);
  if (seen !== stored) {
    setSeen(stored);
    setDraft(stored);
    setRefusal(null);
  }
  const save = () => {
    if (draft !== stored || refusal !== null) commit(draft);
  };
  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex items-center gap-2">
        <input
          type="number"
          data-field={setting}
          className={
            'w-32 rounded-lg border bg-white px-3 py-2 text-sm text-slate-700 outline-none focus:border-brand-blue focus:ring-2 focus:ring-blue-100 ' +
            (refusal ? 'border-red-300' : 'border-slate-200')
          }
          value={draft}
          {...limits}
          aria-invalid={refusal ? true : undefined}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === 'Enter') save();
          }}
        />
        <span className="text-[10px] font-bold uppercase tracking-wider text-slate-400">{unit}</span>
      </div>
      <Refusal setting={setting} text={refusal} />
    </div>
  );
}

export function SummaryTile({ label, value, detail, icon }: { label: string; value: string; detail: string; icon: string }) {
  return (
    <div className="rounded-2xl bg-slate-50 p-4" data-summary-tile={label}>
      <div className="flex items-center justify-between gap-2">
        <span className={CAPTION}>{label}</span>
        <Icon name={icon} size={16} />
      </div>
      <p className="mt-2 break-words text-base font-black text-slate-900" data-tile-value>
        {value}
      </p>
      <p className="mt-1 text-xs text-slate-500">{detail}</p>
    </div>
  );
}

export function HealthCard({ title, status, ok, detail, value, icon }: HealthCardProps) {
  return (
    <div className="rounded-2xl border border-slate-200 bg-white p-5" data-health-card={title}>
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <Icon name={icon} size={16} />
          <h3 className="text-sm font-bold text-slate-900">{title}</h3>
        </div>
        <span
          className={'rounded-full px-2.5 py-1 text-[10px] font-black uppercase tracking-[0.18em] ' + pill_colour(ok, status)}
          data-status
        >
          {status}
        </span>
      </div>
      <p className="mt-2 text-xs text-slate-500" data-detail>
        {detail}
      </p>
      {value !== null && (
        <p className="mt-3 break-all rounded-lg bg-slate-900/5 px-3 py-2 font-mono text-xs text-slate-700" data-value>
          {value}
        </p>
      )}
    </div>
  );
}
