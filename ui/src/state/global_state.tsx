// The window's shared state: created once when start-up succeeded and offered to every component
// below StateProvider. The database and engine handles themselves live in the program; pages
// reach them through API calls.
import { createContext, useContext, useState, type ReactNode } from 'react';
import { call } from './api_client';

export interface GlobalState {
  call: typeof call;
}

const GlobalStateContext = createContext<GlobalState | null>(null);

export function StateProvider({ children }: { children: ReactNode }) {
  // Created on the first render and never replaced.
  const [state] = useState<GlobalState>(() => ({ call }));
  return <GlobalStateContext.Provider value={state}>{children}</GlobalStateContext.Provider>;
}

export function useGlobalState(): GlobalState {
  const state = useContext(GlobalStateContext);
  if (!state) throw new Error('GlobalState is missing: this component must be rendered inside StateProvider');
  return state;
}
