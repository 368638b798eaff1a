import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** The installed models, with the model server's error when it did not answer. */
export const listOllamaModelsQueryOptions = () => opQuery('list_ollama_models');

export const useOllamaModels = () => useQuery(listOllamaModelsQueryOptions());
