import { useState } from 'react';
import type { ApiError } from '@/state/api_client';
import { useEndComputerSession } from '../api/end_computer_session';
import { useEmergencyStopComputerSession } from '../api/emergency_stop_computer_session';
import { usePauseComputerSession } from '../api/pause_computer_session';
import { useStartApprovalSession } from '../api/start_approval_session';
import { useStartObservationSession } from '../api/start_observation_session';
import { useStartTrustedSession } from '../api/start_trusted_session';

export type SessionTransition = 'observe' | 'approval' | 'trusted' | 'pause' | 'stop' | 'end';

const SHOWN_BESIDE: readonly SessionTransition[] = ['approval', 'trusted'];

export interface TransitionRefusal {
  transition: SessionTransition;
  message: string;
}

// The six session operations take no arguments and reload the same two queries. The two starts
// show their failure beside the buttons (a start waits while Kelvarin acts on the desktop) until
// the next success; the others report to the banner.
export function useSessionTransitions(): {
  run: (transition: SessionTransition) => void;
  refusal: TransitionRefusal | null;
} {
  const [refusal, setRefusal] = useState<TransitionRefusal | null>(null);
  const byName: Record<SessionTransition, { mutate: (args: Record<string, never>, options: object) => void }> = {
    observe: useStartObservationSession(),
    approval: useStartApprovalSession(),
    trusted: useStartTrustedSession(),
    pause: usePauseComputerSession(),
    stop: useEmergencyStopComputerSession(),
    end: useEndComputerSession(),
  };
  const run = (transition: SessionTransition) =>
    byName[transition].mutate(
      {},
      {
        onSuccess: () => setRefusal(null),
        onError: (error: ApiError) => {
          if (SHOWN_BESIDE.includes(transition)) setRefusal({ transition, message: error.message });
        },
      },
    );
  return { run, refusal };
}
