// The stored fields of a tool, each saved as it is edited through the tool's write queue: a save
// carries only the edited fields, each with its latest value.
import { DraftField } from '@/components/draft_field';
import type { Tool } from '@/state/records';
import { useDraft } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { SAFETY_OPTIONS, TOOL_LANGUAGES } from '../tool_logic';

const LABEL = 'mb-1 block text-[10px] font-bold uppercase tracking-wider text-slate-400';
const FIELD = 'w-full rounded-lg border border-slate-200 px-3 py-2 text-sm outline-none focus:border-brand-blue';

export function ToolNameField({ queue, tool }: { queue: WriteQueue; tool: Tool }) {
  return (
    <label className="block">
      <span className={LABEL}>Tool Name</span>
      <DraftField
        queue={queue}
        field="name"
        stored={tool.name}
        aria-label="Tool Name"
        className="w-full border-none bg-transparent p-0 text-xl font-bold text-slate-900 outline-none"
      />
    </label>
  );
}

export function ToolFieldGrid({ queue, tool }: { queue: WriteQueue; tool: Tool }) {
  const [safety, setSafety] = useDraft(queue, 'safety_level', tool.safety_level);
  const [language, setLanguage] = useDraft(queue, 'language', tool.language);
  const languages: readonly string[] = TOOL_LANGUAGES.includes(language as (typeof TOOL_LANGUAGES)[number])
    ? TOOL_LANGUAGES
    : [language, ...TOOL_LANGUAGES];
  return (
    <div className="space-y-3">
      <div className="grid gap-3 md:grid-cols-2">
        <label className="block md:row-span-2">
          <span className={LABEL}>Description</span>
          <DraftField
            multiline
            queue={queue}
            field="description"
            stored={tool.description}
            aria-label="Description"
            className={`${FIELD} min-h-[60px]`}
          />
        </label>
        <label className="block">
          <span className={LABEL}>Language</span>
          <select aria-label="Language" className={FIELD} value={language} onChange={(e) => setLanguage(e.target.value)}>
            {languages.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </label>
        <label className="block">
          <span className={LABEL}>Safety Level</span>
          <select aria-label="Safety Level" className={FIELD} value={safety} onChange={(e) => setSafety(e.target.value)}>
            {SAFETY_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label className="block md:col-span-2">
          <span className={LABEL}>Legacy Script Path (Fallback)</span>
          <DraftField
            queue={queue}
            field="script_path"
            stored={tool.script_path}
            emptyAs={null}
            aria-label="Legacy Script Path (Fallback)"
            placeholder="Leave empty to use DB code exclusively"
            className={`${FIELD} font-mono`}
          />
        </label>
      </div>
      <label className="block">
        <span className="mb-1 block text-[10px] font-bold uppercase tracking-wider text-brand-blue">
          🛡️ Intent Guardrail Keywords
        </span>
        <DraftField
          queue={queue}
          field="required_intent"
          stored={tool.required_intent}
          emptyAs={null}
          aria-label="Intent Guardrail Keywords"
          placeholder="e.g., chart,graph,plot (comma separated). Tool will only run if query contains these."
          className={`${FIELD} font-mono`}
        />
      </label>
    </div>
  );
}
