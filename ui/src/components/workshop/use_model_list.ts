// The installed model names for a workshop's model select. The server answers no names and the
// reason when the model server did not answer in time; the select then says so instead of
// offering names nobody installed.
import { useOpQuery } from '@/state/queries';

export const UNREACHABLE_TEXT = 'model server unreachable';

export interface ModelList {
  /** undefined while loading */
  models: string[] | undefined;
  unreachable: boolean;
}

export function useModelList(): ModelList {
  const query = useOpQuery('list_ollama_models', undefined, { staleTime: 30_000, meta: { quiet: true } });
  if (query.isError) return { models: [], unreachable: true };
  if (!query.data) return { models: undefined, unreachable: false };
  return { models: query.data.models, unreachable: query.data.error !== null };
}
