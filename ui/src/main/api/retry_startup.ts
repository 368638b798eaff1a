import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callOp } from '@/state/api_client';
import { getStartupStateQueryOptions } from './get_startup_state';

export const retryStartup = () => callOp('retry_startup');

export const useRetryStartup = () => {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: retryStartup,
    meta: { quiet: true },
    onSuccess: (state) => queryClient.setQueryData(getStartupStateQueryOptions().queryKey, state),
  });
};
