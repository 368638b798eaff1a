// The stored fields of a tool, each saved as it is edited through the tool's write queue: a save
// carries only the edited fields, each with its latest value.
import { DraftField } from '@/components/draft_field';
import { Field, SelectField, TextField } from '@/components/text_field';
import { blank_name_problem } from '@/components/workshop/workshop_text';
import type { Tool } from '@/state/records';
import { useDraft } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { SAFETY_OPTIONS, TOOL_LANGUAGES } from '../tool_logic';

export function ToolNameField({ queue, tool }: { queue: WriteQueue; tool: Tool }) {
  const [name, setName] = useDraft(queue, 'name', tool.name, undefined, is_blank);
  return (
    <Field label="Tool Name" tight problem={blank_name_problem(name, 'tool')}>
      <TextField
        look="bare"
        data-field="name"
        dir="auto"
        value={name}
        onChange={(e) => setName(e.target.value)}
        aria-label="Tool Name"
        invalid={is_blank(name)}
        className="text-xl font-bold text-slate-900"
      />
    </Field>
  );
}

const is_blank = (text: string) => text.trim() === '';

export function ToolFieldGrid({ queue, tool }: { queue: WriteQueue; tool: Tool }) {
  const [safety, setSafety] = useDraft(queue, 'safety_level', tool.safety_level);
  const [language, setLanguage] = useDraft(queue, 'language', tool.language);
  const languages: readonly string[] = TOOL_LANGUAGES.includes(language as (typeof TOOL_LANGUAGES)[number])
    ? TOOL_LANGUAGES
    : [language, ...TOOL_LANGUAGES];
  return (
    <div className="space-y-3">
      <div className="grid gap-3 md:grid-cols-2">
        <Field label="Description" tight className="md:row-span-2">
          <DraftField
            multiline
            queue={queue}
            field="description"
            stored={tool.description}
            aria-label="Description"
            className="min-h-[60px]"
          />
        </Field>
        <Field label="Language" tight>
          <SelectField
            aria-label="Language"
            options={languages.map((name) => ({ value: name, label: name }))}
            value={language}
            onChange={(e) => setLanguage(e.target.value)}
          />
        </Field>
        <Field label="Safety Level" tight>
          <SelectField
            aria-label="Safety Level"
            options={SAFETY_OPTIONS}
            value={safety}
            onChange={(e) => setSafety(e.target.value)}
          />
        </Field>
        <OptionalCodeField queue={queue} tool={tool} {...SCRIPT_PATH} />
      </div>
      <OptionalCodeField queue={queue} tool={tool} {...REQUIRED_INTENT} />
    </div>
  );
}

interface OptionalCode {
  field: 'script_path' | 'required_intent';
  label: string;
  name: string;
  placeholder: string;
  brand?: boolean;
  className?: string;
}

const SCRIPT_PATH: OptionalCode = {
  field: 'script_path',
  label: 'Legacy Script Path (Fallback)',
  name: 'Legacy Script Path (Fallback)',
  placeholder: 'Leave empty to use DB code exclusively',
  className: 'md:col-span-2',
};

const REQUIRED_INTENT: OptionalCode = {
  field: 'required_intent',
  label: '🛡️ Intent Guardrail Keywords',
  name: 'Intent Guardrail Keywords',
  placeholder: 'e.g., chart,graph,plot (comma separated). Tool will only run if query contains these.',
  brand: true,
};

/** A code-like column that stores null when emptied. */
function OptionalCodeField({
  queue,
  tool,
  field,
  label,
  name,
  placeholder,
  brand,
  className,
}: OptionalCode & { queue: WriteQueue; tool: Tool }) {
  return (
    <Field label={label} brand={brand} tight className={className}>
      <DraftField
        queue={queue}
        field={field}
        stored={tool[field]}
        emptyAs={null}
        aria-label={name}
        placeholder={placeholder}
        className="font-mono"
      />
    </Field>
  );
}
