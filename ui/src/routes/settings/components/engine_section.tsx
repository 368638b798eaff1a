// The models and execution limits the engine runs with, each saved when it is changed.
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { ModelSetting, NumberSetting, SettingRow } from './setting_fields';
import { SectionHead } from './section_head';

/** The execution limits, with the value the program uses while none is stored. */
const LIMITS = [
  {
    setting: 'max_iterations',
    label: 'Maximum Tool Iterations',
    line: 'Limit how many times an agent can call tools per step.',
    otherwise: '10',
    unit: 'Turns',
    min: 1,
    max: 50,
  },
  {
    setting: 'tool_timeout_ms',
    label: 'Tool Timeout',
    line: 'Maximum runtime allowed for each tool invocation.',
    otherwise: '45000',
    unit: 'ms',
    min: 1000,
    max: 300000,
    step: 1000,
  },
  {
    setting: 'model_timeout_ms',
    label: 'Model Timeout',
    line: 'Maximum time allowed for planner, supervisor, and synthesis model calls.',
    otherwise: '90000',
    unit: 'ms',
    min: 1000,
    max: 600000,
    step: 1000,
  },
];

export function EngineSection({
  chatModel,
  titleModel,
  models,
  modelsError,
  stored,
}: {
  chatModel: string;
  titleModel: string;
  /** Undefined while the list has not loaded. */
  models: readonly string[] | undefined;
  modelsError: string | null;
  stored: (key: string, otherwise: string) => string;
}) {
  return (
    <section>
      <SectionHead
        icon="psychology"
        tone="bg-blue-50 text-blue-600"
        title="Intelligence Engine"
        line="Configure models and execution limits."
      />
      <div className="mt-5 grid gap-6 lg:grid-cols-2">
        <Card large className="p-6">
          <Caption>Model Selection</Caption>
          <h3 className="mt-2 text-lg font-black text-slate-900">Choose runtime and utility models</h3>
          <SettingRow
            label="Default Runtime Model"
            line="Fallback model for chat, planners, supervisors, and new records when a saved model is unavailable."
          >
            <ModelSetting setting="default_chat_model" value={chatModel} models={models} />
          </SettingRow>
          <SettingRow label="Utility Model" line="Lightweight model for titles and summaries.">
            <ModelSetting setting="title_generator_model" value={titleModel} models={models} />
          </SettingRow>
          {modelsError && (
            <p className="mt-4 text-xs text-amber-700" data-models-error>
              The model server did not answer ({modelsError}); only the stored models are shown.
            </p>
          )}
        </Card>
        <Card large className="p-6">
          <Caption>Execution Limits</Caption>
          <h3 className="mt-2 text-lg font-black text-slate-900">Control runtime boundaries</h3>
          {LIMITS.map(({ setting, label, line, otherwise, ...field }) => (
            <SettingRow key={setting} label={label} line={line}>
              <NumberSetting setting={setting} stored={stored(setting, otherwise)} {...field} />
            </SettingRow>
          ))}
        </Card>
      </div>
    </section>
  );
}
