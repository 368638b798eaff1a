// The kit's model select fed by the installed model list, saying so when the model server did
// not answer. A stored model missing from the list still shows as the selected option.
import { ModelSelect } from '../model_select';
import { UNREACHABLE_TEXT, useModelList } from './use_model_list';

export function WorkshopModelSelect({
  value,
  onChange,
  label = 'Model',
}: {
  value: string;
  onChange: (model: string) => void;
  label?: string;
}) {
  const { models, unreachable } = useModelList();
  return (
    <div className="space-y-1">
      <ModelSelect aria-label={label} models={models} value={value} onChange={onChange} look="sunken" size="lg" width="w-full" />
      {unreachable && (
        <p data-model-unreachable="" className="text-[10px] font-bold uppercase tracking-widest text-red-500">
          {UNREACHABLE_TEXT}
        </p>
      )}
    </div>
  );
}
