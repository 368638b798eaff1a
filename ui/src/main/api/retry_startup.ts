import { useMutation, useQueryClient } from '@tanstack/react-query';
import { call } from '@/state/api_client';
import { getStartupStateQueryOptions, type StartupState } from './get_startup_state';

export const retryStartup = () => call<StartupState>('retry_startup');

export const useRetryStartup = () => {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: retryStartup,
    onSuccess: (state) => queryClient.setQueryData(getStartupStateQueryOptions().queryKey, state),
  });
};
