import { useEndComputerSession } from '../api/end_computer_session';
import { useEmergencyStopComputerSession } from '../api/emergency_stop_computer_session';
import { usePauseComputerSession } from '../api/pause_computer_session';
import { useStartApprovalSession } from '../api/start_approval_session';
import { useStartObservationSession } from '../api/start_observation_session';
import { useStartTrustedSession } from '../api/start_trusted_session';

export type SessionTransition = 'observe' | 'approval' | 'trusted' | 'pause' | 'stop' | 'end';

// The six session operations take no arguments and reload the same two queries.
export function useSessionTransitions(): (transition: SessionTransition) => void {
  const byName: Record<SessionTransition, { mutate: (args: Record<string, never>) => void }> = {
    observe: useStartObservationSession(),
    approval: useStartApprovalSession(),
    trusted: useStartTrustedSession(),
    pause: usePauseComputerSession(),
    stop: useEmergencyStopComputerSession(),
    end: useEndComputerSession(),
  };
  return (transition) => byName[transition].mutate({});
}
