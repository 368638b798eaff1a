// The model select shows a stored model that is missing from the installed list.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { ModelSelect, model_options } from '@/components/model_select';

afterEach(cleanup);

describe('model select', () => {
  it.each([
    ['listed value', ['a:1', 'b:2'], 'b:2', ['a:1', 'b:2'], 'b:2'],
    [
      'missing value shows first, marked',
      ['a:1', 'b:2'],
      'gone:7',
      ['gone:7 (not installed)', 'a:1', 'b:2'],
      'gone:7 (not installed)',
    ],
    ['empty list keeps the stored value', [], 'gone:7', ['gone:7 (not installed)'], 'gone:7 (not installed)'],
    ['not loaded yet shows the stored value plainly', undefined, 'a:1', ['a:1'], 'a:1'],
    ['not loaded and nothing stored', undefined, '', ['loading...'], 'loading...'],
    ['nothing stored asks for a choice', ['a:1'], '', ['Choose a model', 'a:1'], 'Choose a model'],
    ['case matters', ['Llama3'], 'llama3', ['llama3 (not installed)', 'Llama3'], 'llama3 (not installed)'],
  ])('%s', (_name, models, value, labels, shown) => {
    expect(model_options(models, value).map((o) => o.label)).toEqual(labels);
    const { container } = render(<ModelSelect models={models} value={value} onChange={() => {}} />);
    const select = container.querySelector('select')!;
    expect(select.value).toBe(value);
    expect(select.selectedOptions[0].textContent).toBe(shown);
  });

  it('stores the model the user picks, and nothing until then', () => {
    const onChange = vi.fn();
    const { container } = render(<ModelSelect models={['a:1', 'b:2']} value="gone:7" onChange={onChange} />);
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.change(container.querySelector('select')!, { target: { value: 'b:2' } });
    expect(onChange).toHaveBeenCalledWith('b:2');
  });
});
