// The root of the window: the database resource with its loading and error screens, then the
// router and the error banner. The head elements are put in by main.tsx before the first render.
import { useStartupState } from './api/get_startup_state';
import { useRetryStartup } from './api/retry_startup';
import { StartupLoadingScreen } from './startup_loading_screen';
import { DatabaseErrorScreen } from './database_error_screen';
import { Router } from '@/components/router/router';
import { render_route } from './render_route';
import { print_line } from '@/routes/layout/window_ops';
import { ErrorBanner } from '@/components/error_banner';

export function App() {
  print_line('🏗️  App component rendering...');
  const startup = useStartupState();
  const retry = useRetryStartup();

  const value = startup.data?.value ?? null;
  if (startup.error && !value) {
    // The program itself did not answer: show it like a start-up failure, with a way to ask again.
    return <DatabaseErrorScreen error={String(startup.error.message)} onRetry={() => startup.refetch()} />;
  }
  if (!value) return <StartupLoadingScreen />;
  if (!value.ok) return <DatabaseErrorScreen error={value.error} onRetry={() => retry.mutate()} />;
  return (
    <>
      <Router render={render_route} />
      <ErrorBanner />
    </>
  );
}
