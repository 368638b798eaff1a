// The runtime health check runs as a job on the program's side: started on the page's first
// render and on refresh, it keeps the last report until a new one arrives.
import { useEffect, useRef, useState } from 'react';
import type { Id, RuntimeHealth } from '@/state/records';
import { useJob } from '@/state/use_job';
import { useCheckRuntimeHealth } from '../api/check_runtime_health';

export function useRuntimeHealth() {
  const [jobId, setJobId] = useState<Id | null>(null);
  const [health, setHealth] = useState<RuntimeHealth | undefined>(undefined);
  const [failure, setFailure] = useState<string | null>(null);
  const start = useCheckRuntimeHealth(setJobId);
  const job = useJob(jobId, {
    intervalMs: 300,
    onEnd: (status) => {
      if (status.state === 'completed') {
        setHealth(status.result as RuntimeHealth);
        setFailure(null);
      } else {
        setFailure(status.error ?? 'the check ended without a report');
      }
    },
  });
  const refresh = () => start.mutate({}, { onError: (error) => setFailure(error.message) });
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    refresh();
  });
  return { health, failure, running: start.isPending || job.running, refresh };
}
