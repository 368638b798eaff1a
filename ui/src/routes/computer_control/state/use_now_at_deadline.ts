import { useEffect, useState } from 'react';

// The current time, taken again when `deadline` passes: a session times out with nothing stored
// changing, so nothing else would draw the page anew then.
export function useNowAtDeadline(deadline: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (deadline === null) return;
    const wait = deadline - Date.now();
    if (wait <= 0) {
      if (now < deadline) setNow(Date.now());
      return;
    }
    const timer = setTimeout(() => setNow(Date.now()), Math.min(wait, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [deadline, now]);
  return now;
}
