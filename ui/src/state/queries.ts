// Query helpers over the operation map: one key shape, one options factory and the hooks built
// on it, so every page caches, polls and invalidates the same way.
//   opKey('list_tools')                 -> ['list_tools']            (every list_tools query)
//   opKey('get_tool', { tool_id: '7' }) -> ['get_tool', {tool_id}]   (one of them)
// A key with some of the arguments matches every query that holds them (keys match in part).
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryKey, type UseQueryOptions } from '@tanstack/react-query';
import { callOp, type ApiError, type OpArgs } from './api_client';
import type { ArgsOf, Operation, ResultOf } from './operations';

export function opKey<K extends Operation>(operation: K, args?: Partial<ArgsOf<K>>): QueryKey {
  return args === undefined ? [operation] : [operation, args];
}

export type OpQueryExtras<K extends Operation> = Omit<
  UseQueryOptions<ResultOf<K>, ApiError, ResultOf<K>, QueryKey>,
  'queryKey' | 'queryFn'
>;

/** The options factory of one operation's query; pass it to useQuery, prefetch or setQueryData. */
export function opQuery<K extends Operation>(operation: K, args?: ArgsOf<K>, extras: OpQueryExtras<K> = {}) {
  return queryOptions<ResultOf<K>, ApiError, ResultOf<K>, QueryKey>({
    ...extras,
    queryKey: opKey(operation, args),
    queryFn: () => callOp(operation, ...([args] as OpArgs<K>)),
  });
}

export function useOpQuery<K extends Operation>(operation: K, args?: ArgsOf<K>, extras: OpQueryExtras<K> = {}) {
  return useQuery(opQuery(operation, args, extras));
}

export interface OpMutationOptions<K extends Operation> {
  /** Queries to refetch after success: an operation name covers all its queries. */
  invalidates?: ReadonlyArray<Operation | QueryKey>;
  /** Refetch them after a failure too: it may come from a change made elsewhere. */
  refetchOnError?: boolean;
  onSuccess?: (result: ResultOf<K>, args: ArgsOf<K>) => void;
  /** The page shows this failure itself; it stays out of the error banner. */
  quiet?: boolean;
}

export function useOpMutation<K extends Operation>(operation: K, options: OpMutationOptions<K> = {}) {
  const client = useQueryClient();
  return useMutation<ResultOf<K>, ApiError, ArgsOf<K>>({
    mutationKey: [operation],
    meta: { quiet: options.quiet },
    mutationFn: (args) => callOp(operation, ...([args] as OpArgs<K>)),
    onSuccess: async (result, args) => {
      options.onSuccess?.(result, args);
      await invalidate(client, options.invalidates ?? []);
    },
    onError: async () => {
      if (options.refetchOnError) await invalidate(client, options.invalidates ?? []);
    },
  });
}

/** Refetches the named queries; an operation name covers all its queries. */
export function invalidate(
  client: ReturnType<typeof useQueryClient>,
  targets: ReadonlyArray<Operation | QueryKey>,
): Promise<unknown> {
  return Promise.all(
    targets.map((target) => client.invalidateQueries({ queryKey: typeof target === 'string' ? [target] : target })),
  );
}
